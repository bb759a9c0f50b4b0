// The simulated timer where tests of the system lean on it: how the clock
// moves, when script keys arrive, and the tick through int 8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/test_support.h"

namespace {

MachineRegisters Bios(uint8_t vector, uint16_t ax) { return test_support::Call(vector, ax); }

uint32_t ReadTicks() {
    return FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT) | (static_cast<uint32_t>(FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT + 2)) << 16);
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

}  // namespace
