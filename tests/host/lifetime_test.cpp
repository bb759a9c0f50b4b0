// The start and the end of the program on the simulated PC: every vector the
// services take at the start is given back at the end.
#include <gtest/gtest.h>

#include "platform/sim/sim_pc.h"
#include "services/lifetime.h"
#include "services/runtime/program_end.h"
#include "tests/host/test_support.h"

namespace {

using test_support::RunWithServices;

// The vectors the services and the console take, every one given back at
// the end.
const uint8_t SERVICE_VECTORS[] = {0x00, 0x09, 0x1B, 0x23, 0x24};

TEST(StartServices, TakesTheVectorsAndTerminateGivesThemBack) {
    SimReset();
    bool allTaken = true;
    SimRunResult result = RunWithServices([&] {
        for (uint8_t vector : SERVICE_VECTORS) allTaken = allTaken && !SimVectorIsOriginal(vector);
        TerminateProgram();
    });
    EXPECT_TRUE(allTaken);
    EXPECT_EQ(result.end, SimEnd::Exited);
    for (uint8_t vector : SERVICE_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(vector)) << int(vector);
}

}  // namespace
