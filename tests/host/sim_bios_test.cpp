// The simulated BIOS where tests of the system lean on it: how the clock moves,
// when script keys arrive, what int 9 and int 16h make of scan codes, and the
// data segment windows onto host objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/test_support.h"

namespace {

MachineRegisters Bios(uint8_t vector, uint16_t ax) { return test_support::Call(vector, ax); }

uint32_t ReadTicks() {
    return FarPeekWord(0x40, 0x6C) | (static_cast<uint32_t>(FarPeekWord(0x40, 0x6E)) << 16);
}

TEST(SimClock, WatchingTheTickCountLetsOneTickPassPerLook) {
    SimReset();
    SimSetTicks(100);
    SimRun([] {
        EXPECT_EQ(ReadTicks(), 100u);  // the first look costs nothing
        EXPECT_EQ(ReadTicks(), 101u);
        EXPECT_EQ(ReadTicks(), 102u);
        FarPeekByte(0x40, 0x10);       // other BIOS data does not move the clock
        EXPECT_EQ(SimTicks(), 102u);
        Bios(0x16, 0x1100);            // an empty keyboard poll is one tick
        EXPECT_EQ(SimTicks(), 103u);
    });
}

TEST(SimClock, AProgramThatWaitsForNothingFailsInsteadOfHanging) {
    SimReset();
    SimSetHangLimitTicks(1000);
    EXPECT_THROW(SimRun([] { Bios(0x16, 0x1000); }), SimFailure);
    SimReset();
    SimSetHangLimitTicks(1000);
    EXPECT_THROW(SimRun([] {
                     for (;;) ReadTicks();
                 }),
                 SimFailure);
}

TEST(SimClock, ScriptKeysArriveWhenTheirTickComes) {
    SimReset();
    SimQueueScanCodeAt(50, sim_scan::ESC);
    SimRun([] {
        while (SimTicks() < 49) ReadTicks();
        EXPECT_TRUE(SimBiosKeyBuffer().empty());
        MachineRegisters status = Bios(0x16, 0x1100);  // this poll lets tick 50 come...
        EXPECT_EQ(SimTicks(), 50u);
        EXPECT_FALSE(status.flags & ZERO_FLAG);         // ...and finds the key it brought
        EXPECT_EQ(status.ax, 0x011B);
        EXPECT_EQ(Bios(0x16, 0x1000).ax, 0x011B);
        EXPECT_TRUE(SimBiosKeyBuffer().empty());
    });
}

TEST(SimClock, TheTimerGoesThroughInt8) {
    SimReset();
    int ticks = 0;
    SimInstallForeignHandler(0x08, [&](MachineRegisters&) {
        ++ticks;
        return true;
    });
    SimRun([] {
        for (int i = 0; i < 11; ++i) ReadTicks();
    });
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(SimTicks(), 10u);
}

// What the keyboard leaves in the BIOS buffer, read by function 10h and by 00h.
TEST(SimKeyboard, ScanCodesBecomeBiosWords) {
    struct Case {
        const char* what;
        std::function<void()> press;
        uint16_t enhanced;
        uint16_t classic;
    };
    const Case cases[] = {
        {"u", [] { SimTypeText("u"); }, 0x1675, 0x1675},
        {"U", [] { SimTypeText("U"); }, 0x1655, 0x1655},
        {"Alt+D", [] { SimPressAltKey(sim_scan::D); }, 0x2000, 0x2000},
        {"Ctrl+U", [] { SimPressCtrlKey(sim_scan::U); }, 0x1615, 0x1615},
        {"grey up", [] { SimPressKey(sim_scan::UP, true); }, 0x48E0, 0x4800},
        {"keypad up", [] { SimPressKey(sim_scan::UP); }, 0x4800, 0x4800},
        {"grey Enter", [] { SimPressKey(sim_scan::ENTER, true); }, 0xE00D, 0x1C0D},
        {"F1", [] { SimPressKey(sim_scan::F1); }, 0x3B00, 0x3B00},
        {"F11", [] { SimPressKey(sim_scan::F11); }, 0x8500, 0},
        {"Esc", [] { SimKeyEscape(); }, 0x011B, 0x011B},
    };
    for (const Case& c : cases) {
        for (bool enhanced : {true, false}) {
            SimReset();
            SimSetHangLimitTicks(100);
            c.press();
            uint16_t expected = enhanced ? c.enhanced : c.classic;
            SimRun([&] {
                MachineRegisters status = Bios(0x16, enhanced ? 0x1100 : 0x0100);
                while ((status.flags & ZERO_FLAG) && SimPendingKeyEvents())
                    status = Bios(0x16, enhanced ? 0x1100 : 0x0100);
                if (expected == 0) {
                    EXPECT_TRUE(status.flags & ZERO_FLAG) << c.what;
                } else {
                    EXPECT_FALSE(status.flags & ZERO_FLAG) << c.what;
                    EXPECT_EQ(status.ax, expected) << c.what << (enhanced ? " enhanced" : " classic");
                }
            });
        }
    }
}

TEST(SimKeyboard, ShiftFlagsFollowMakeAndBreak) {
    SimReset();
    SimQueueScanCodeAt(1, sim_scan::ALT);
    SimQueueScanCodeAt(2, sim_scan::LEFT_SHIFT);
    SimQueueScanCodeAt(3, sim_scan::CAPS_LOCK);
    SimQueueScanCodeAt(3, sim_scan::CAPS_LOCK | 0x80);
    SimQueueScanCodeAt(4, sim_scan::ALT | 0x80);
    std::vector<uint8_t> flags;
    SimRun([&] {
        for (int i = 0; i < 5; ++i) {
            ReadTicks();
            flags.push_back(FarPeekByte(0x40, 0x17));
        }
    });
    EXPECT_EQ(flags, (std::vector<uint8_t>{0x00, 0x08, 0x0A, 0x4A, 0x42}));
}

TEST(SimKeyboard, CtrlBreakCallsInt1BAndLeavesAZeroWord) {
    SimReset();
    SimPushBiosKey('x', 0x2D);
    int breaks = 0;
    SimInstallForeignHandler(0x1B, [&](MachineRegisters&) {
        ++breaks;
        return false;
    });
    SimPressCtrlBreak();
    SimRun([] {
        while (SimPendingKeyEvents()) ReadTicks();
    });
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(SimBiosKeyBuffer(), (std::vector<uint16_t>{0x0000}));
}

TEST(SimKeyboard, WithoutEnhancedFunctionsTheyLeaveAxAlone) {
    SimReset();
    SimSetEnhancedKeyboard(false);
    SimPushBiosKey(0x1B, 0x01);
    SimRun([] {
        EXPECT_EQ(Bios(0x16, 0x1100).ax, 0x1100);
        EXPECT_EQ(Bios(0x16, 0x0100).ax, 0x011B);
        EXPECT_EQ(FarPeekByte(0x40, 0x96) & 0x10, 0);
    });
}

TEST(SimMemory, NearToFarGivesOneAddressPerObject) {
    SimReset();
    uint8_t buffer[43] = {};
    uint8_t other[10] = {};
    FarAddress a = NearToFar(buffer, sizeof buffer);
    FarAddress b = NearToFar(buffer, sizeof buffer);
    FarAddress inner = NearToFar(buffer + 30, 13);
    FarAddress c = NearToFar(other, sizeof other);
    EXPECT_EQ(a.segment, DataSegment());
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(inner.offset, a.offset + 30);
    EXPECT_NE(c.offset, a.offset);
    FarPokeByte(a.segment, static_cast<uint16_t>(a.offset + 5), 0x77);
    EXPECT_EQ(buffer[5], 0x77);
    buffer[6] = 0x66;
    EXPECT_EQ(FarPeekByte(a.segment, static_cast<uint16_t>(a.offset + 6)), 0x66);
    // The same bytes through another segment:offset spelling.
    EXPECT_EQ(FarPeekByte(static_cast<uint16_t>(a.segment + 1), static_cast<uint16_t>(a.offset - 10)), 0x66);
}

TEST(SimInterrupts, HooksChainAndUnhookPutsTheVectorBack) {
    SimReset();
    static int calls = 0;
    calls = 0;
    HookInterrupt(0x10, [](MachineRegisters& frame) -> bool {
        ++calls;
        return (frame.ax >> 8) == 0x0F ? HANDLER_CHAIN : HANDLER_DONE;
    });
    SimRun([] {
        EXPECT_EQ(Bios(0x10, 0x0F00).ax & 0xFF, 3);     // chained to the BIOS
        EXPECT_EQ(Bios(0x10, 0x0000).ax, 0x0000);       // kept: no mode set
    });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(SimVideoModeSets(), 0);
    UnhookInterrupt(0x10);
    EXPECT_TRUE(SimVectorIsOriginal(0x10));
}

TEST(SimEms, PresentOrAbsentByTheDriverName) {
    for (bool present : {true, false}) {
        SimReset();
        SimSetEms(present, 8);
        FarAddress v = SimVector(0x67);
        std::string name;
        for (int i = 0; i < 8; ++i) name += static_cast<char>(FarPeekByte(v.segment, static_cast<uint16_t>(10 + i)));
        EXPECT_EQ(name == "EMMXXXX0", present);
        if (!present) continue;
        SimRun([] {
            MachineRegisters r;
            r.ax = 0x4300;
            r.bx = 3;
            MachineCallInterrupt(0x67, r);
            ASSERT_EQ(r.ax >> 8, 0);
            uint16_t handle = r.dx;
            for (uint16_t page = 0; page < 2; ++page) {
                MachineRegisters m;
                m.ax = 0x4400;
                m.bx = page;
                m.dx = handle;
                MachineCallInterrupt(0x67, m);
                FarPokeByte(0xE000, 0, static_cast<uint8_t>(0xA0 + page));
            }
            MachineRegisters m;
            m.ax = 0x4400;
            m.bx = 0;
            m.dx = handle;
            MachineCallInterrupt(0x67, m);
            EXPECT_EQ(FarPeekByte(0xE000, 0), 0xA0);
        });
        EXPECT_EQ(SimEmsFreePages(), 5);
    }
}

}  // namespace
