// The program's process on the simulated DOS: the date.
#include <gtest/gtest.h>

#include "platform/sim/sim_pc.h"
#include "tests/host/sim_dos_test_support.h"
#include "tests/host/test_support.h"

namespace {

using namespace sim_dos_test;

TEST(SimDosDate, TheDefaultDateIsATuesday) {
    SimReset();
    SimRun([] {
        MachineRegisters r = Dos(0x2A00);
        EXPECT_EQ(r.cx, 2026);
        EXPECT_EQ(r.dx, 0x0C16);
        EXPECT_EQ(r.ax & 0xFF, 2);
    });
}

}  // namespace
