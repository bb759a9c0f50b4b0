// The simulated keyboard: what int 9 and int 16h make of scan codes, the
// shift flags, Ctrl+Break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/test_support.h"

namespace {

// Queues key presses on the simulated PC, lets them arrive inside SimRun, then checks what a
// program would find: the words int 16h reports, the shift flag byte at 40:17 and the words left
// in the BIOS buffer. Each test resets the PC first and queues its keys before the run, since they
// are delivered only as simulated time passes.
MachineRegisters Bios(uint8_t vector, uint16_t ax) { return test_support::Call(vector, ax); }

uint32_t ReadTicks() {
    return FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT) | (static_cast<uint32_t>(FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT + 2)) << 16);
}

// What the keyboard leaves in the BIOS buffer, read by function 10h and by 00h.
TEST(SimKeyboard, ScanCodesBecomeBiosWords) {
    struct Case {
        const char* what;
        std::function<void()> press;
        uint16_t enhanced;
        // Zero means function 01h must report no key at all, as for F11, not a key word of 0.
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
        // A fresh PC for each function keeps one pass's key out of the other's buffer.
        for (bool enhanced : {true, false}) {
            SimReset();
            SimSetHangLimitTicks(100);
            c.press();
            uint16_t expected = enhanced ? c.enhanced : c.classic;
            SimRun([&] {
                MachineRegisters status = Bios(0x16, enhanced ? 0x1100 : 0x0100);
                // The key may not have arrived at the first look, so this polls until a word shows
                // or no events are left. For F11 through function 01h it ends the second way, with
                // the zero flag still set.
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
            // The value is dropped; the call is there to let time pass between samples.
            ReadTicks();
            flags.push_back(FarPeekByte(0x40, 0x17));
        }
    });
    // Alt sets 08h, left Shift adds 02h (0Ah), Caps Lock toggles 40h (4Ah) and stays on after its
    // release, and releasing Alt leaves 42h.
    EXPECT_EQ(flags, (std::vector<uint8_t>{0x00, 0x08, 0x0A, 0x4A, 0x42}));
}

TEST(SimKeyboard, CtrlBreakCallsInt1BAndLeavesAZeroWord) {
    SimReset();
    // This waiting key, 2D78h, must be gone after the break.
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
        // Bit 4 of 40:96 is the BIOS's mark for an enhanced keyboard.
        EXPECT_EQ(FarPeekByte(0x40, 0x96) & 0x10, 0);
    });
}

}  // namespace
