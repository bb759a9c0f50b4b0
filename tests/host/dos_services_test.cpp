// The DOS layer's own interrupt handlers on the simulated PC: the break
// vectors hand a break to the console, the divide error ends the program.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/sim/sim_pc.h"
#include "services/console/console.h"
#include "services/dos/dos_services.h"
#include "tests/host/test_support.h"

namespace {

using test_support::Outcome;
using test_support::RunWithServices;

// DOS's Ctrl+C handler (23h) would end the program with its vectors still
// taken: ours, and the one on the BIOS break vector, hand the break to the
// console, whose next output ends the program properly.
TEST(BreakVectors, ABreakEndsTheProgramThroughTheConsole) {
    for (uint8_t vector : {uint8_t{0x23}, uint8_t{0x1B}}) {
        SimReset();
        bool returned = false;
        SimRunResult result = RunWithServices([&] {
            MachineRegisters regs;
            // Calls the handler straight through its vector. It must return and not end the
            // program itself, which is why the flag is set right after it.
            MachineCallInterrupt(vector, regs);
            returned = true;
            // The break noted by the handler takes effect at this output, so the body does not get
            // past it and the run ends as Exited.
            PrintText("x");
        });
        EXPECT_TRUE(returned) << int(vector);
        EXPECT_EQ(result.end, SimEnd::Exited) << int(vector);
        EXPECT_TRUE(SimVectorIsOriginal(vector)) << int(vector);
    }
}

TEST(DivideError, EndsTheProgramWithError11) {
    SimReset();
    EXPECT_EQ(Outcome([] {
        MachineRegisters regs;
        // Raises the interrupt directly, because a real division by zero in a host program is
        // undefined and need not reach the handler of the simulated PC.
        MachineCallInterrupt(0x00, regs);
    }), "Error 11");
    EXPECT_TRUE(SimVectorIsOriginal(0x00));
}

}  // namespace
