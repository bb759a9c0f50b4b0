// The simulated PC's vectors: hooks chain, and unhooking puts the vector back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/test_support.h"

namespace {

MachineRegisters Bios(uint8_t vector, uint16_t ax) { return test_support::Call(vector, ax); }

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

}  // namespace
