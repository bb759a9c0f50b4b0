// The fatal run-time error on the simulated PC: its line in colour 07h, the
// end even when the line cannot be printed, and a fresh start in the next run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sim/sim_pc.h"
#include "services/console/console.h"
#include "services/runtime/fatal_error.h"
#include "services/runtime/text.h"
#include "tests/host/test_support.h"

namespace {

using test_support::Outcome;
using test_support::RunWithServices;

// The vectors the services and the console take, every one given back at
// the end.
const uint8_t SERVICE_VECTORS[] = {0x00, 0x09, 0x1B, 0x23, 0x24};

struct FatalCase {
    int16_t number;
    const char* line;
};

const FatalCase FATAL_CASES[] = {
    {53, "Error 53"},
    {5, "Error 5"},
    {241, "Error 241"},
    {-32768, "Error -32768"},
};

TEST(FatalError, PrintsTheLineInColour07AndEnds) {
    for (const FatalCase& c : FATAL_CASES) {
        SimReset();
        SimRunResult result = RunWithServices([&] {
            SetColour(14, 1);
            MoveCursor(5, 30);
            PrintText("busy");
            FatalError(c.number);
        });
        EXPECT_EQ(result.end, SimEnd::Exited);
        // On a new line, at column 1.
        EXPECT_EQ(SimScreenRowText(6).substr(0, strlen(c.line)), c.line);
        EXPECT_EQ(SimCellAttribute(6, 1), 0x07);
        for (uint8_t vector : SERVICE_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(vector)) << int(vector);
    }
}

// With the text storage used up, the message cannot become a text; the
// program must end all the same.
TEST(FatalError, StillEndsWhenTheMessageCannotBePrinted) {
    SimReset();
    SimRunResult result = RunWithServices([] {
        Text hog = Text::Sized(TextStorageFreeBytes() - 8);
        FatalError(ERROR_OUT_OF_TEXT_STORAGE);
    });
    EXPECT_EQ(result.end, SimEnd::Exited);
    for (uint8_t vector : SERVICE_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(vector)) << int(vector);
}

TEST(FatalError, AFatalErrorInAnotherProgramRunStartsAfresh) {
    for (int run = 0; run < 2; ++run) {
        SimReset();
        EXPECT_EQ(Outcome([] { FatalError(7); }), "Error 7") << run;
    }
}

}  // namespace
