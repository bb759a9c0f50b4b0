// The DOS call on the simulated PC: text addresses, and DOS failures and
// critical errors mapped to the program's run-time error numbers.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_pc.h"
#include "services/dos/dos_call.h"
#include "services/dos/dos_files.h"
#include "services/runtime/fatal_error.h"
#include "services/runtime/text.h"
#include "tests/host/test_support.h"

namespace {

using test_support::Outcome;
using test_support::RunWithServices;

// ---------------------------------------------------------------------------
// Text addresses

TEST(TextAddress, ReachesTheCharacters) {
    SimReset();
    std::vector<uint8_t> read;
    RunWithServices([&] {
        Text text("KELVORAN");
        FarAddress at = TextAddress(text);
        for (int i = 0; i < 8; ++i) read.push_back(FarPeekByte(at.segment, static_cast<uint16_t>(at.offset + i)));
    });
    EXPECT_EQ(std::string(read.begin(), read.end()), "KELVORAN");
}

// ---------------------------------------------------------------------------
// Failure mapping

TEST(FailureMapping, DosErrorCodes) {
    const std::pair<uint16_t, int16_t> cases[] = {
        {1, 75},  {2, 53},  {3, 76},  {4, 67},  {5, 75},  {6, 51},  {7, 241}, {8, 7},   {9, 241}, {10, 241},
        {11, 51}, {12, 51}, {13, 51}, {14, 68}, {15, 68}, {16, 75}, {17, 74}, {18, 53}, {19, 70}, {20, 68},
        {21, 71}, {22, 51}, {23, 72}, {24, 51}, {25, 72}, {26, 72}, {27, 72}, {28, 27}, {29, 72}, {30, 72},
        {31, 57}, {32, 70}, {33, 70}, {34, 75}, {83, 75}, {0xFFFF, 75},
    };
    for (const auto& [code, number] : cases) EXPECT_EQ(DosErrorNumber(code), number) << "DOS code " << code;
}

TEST(FailureMapping, CriticalErrorConditions) {
    const std::pair<uint16_t, int16_t> cases[] = {
        {0, 70}, {1, 68}, {2, 71}, {3, 51}, {4, 72}, {5, 51}, {6, 72},
        {7, 72}, {8, 72}, {9, 27}, {10, 72}, {11, 72}, {12, 57}, {15, 57},
    };
    for (const auto& [condition, number] : cases) EXPECT_EQ(CriticalErrorNumber(condition), number) << condition;
}

// The layer answers Ignore itself: the sim's own default answer would be
// Fail, and a foreign Abort would end the program behind the layer's back.
TEST(FailureMapping, ACriticalErrorEndsTheServiceWithItsOwnNumber) {
    SimReset();
    SimSetDefaultCriticalAnswer(2);
    SimGeometry notReady;
    notReady.notReady = true;
    SimAddVolume('A', notReady);
    EXPECT_EQ(Outcome([] { DeleteFiles("A:\\KELVORAN.TMP"); }), "Error 71");
    EXPECT_GE(SimCriticalErrorCount(), 1);
}

}  // namespace
