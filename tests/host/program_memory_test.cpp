// The program's memory block on the simulated PC: shrinking to the minimum,
// changes by paragraphs, and a growth DOS cannot meet.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_pc.h"
#include "services/residency/program_memory.h"
#include "tests/host/test_support.h"

namespace {

using test_support::RunWithServices;

// These tests pit two views of one block against each other: its size in paragraphs, as the
// simulator reports it, and the value ResizeProgramMemory returns, the bytes by which the block
// stands above the set minimum. The calls run inside RunWithServices with their results kept in
// locals, and the expectations follow once it has ended. Sizes are in paragraphs of 16 bytes,
// while changes and results are in bytes.
TEST(ResizeProgramMemory, AShrinkStopsAtTheMinimum) {
    SimReset();
    SimSetProgramMinimumParagraphs(0x1810);
    uint16_t before = SimProgramBlockParagraphs();
    ASSERT_GT(before, 0x1810 + 0x100);
    int32_t asked = -1, afterShrink = -1, afterSecondShrink = -1;
    RunWithServices([&] {
        // A change of 0 serves as a query for the bytes above the minimum.
        asked = ResizeProgramMemory(0);
        // 600000 bytes are 37500 paragraphs, more than 640K could hold above 1810h, so the request
        // must be clipped.
        afterShrink = ResizeProgramMemory(-600000);
        afterSecondShrink = ResizeProgramMemory(-16);
    });
    EXPECT_EQ(asked, (before - 0x1810) * 16);
    EXPECT_EQ(afterShrink, 0);
    EXPECT_EQ(afterSecondShrink, 0);
    EXPECT_EQ(SimProgramBlockParagraphs(), 0x1810);
}

struct ResizeCase {
    int32_t change;
    int32_t paragraphs;  // change of the block
};

const ResizeCase RESIZE_CASES[] = {
    {-16, -1},
    {-1, -1},  // away from zero
    {-17, -2},
    {-32, -2},
    {1, 1},
    {16, 1},
    {17, 2},
};

TEST(ResizeProgramMemory, ChangesByParagraphsRoundedAwayFromZero) {
    for (const ResizeCase& c : RESIZE_CASES) {
        SimReset();
        SimSetProgramMinimumParagraphs(0x1000);
        int32_t before = 0, result = -1;
        RunWithServices([&] {
            ResizeProgramMemory(-0x100 * 16);  // room to grow again
            before = SimProgramBlockParagraphs();
            result = ResizeProgramMemory(c.change);
        });
        int32_t after = SimProgramBlockParagraphs();
        EXPECT_EQ(after - before, c.paragraphs) << c.change;
        EXPECT_EQ(result, (after - 0x1000) * 16) << c.change;
    }
}

TEST(ResizeProgramMemory, AGrowthDosCannotMeetTakesWhatItOffers) {
    SimReset();
    SimSetProgramMinimumParagraphs(0x1000);
    int32_t result = -1;
    uint16_t largest = 0;
    RunWithServices([&] {
        ResizeProgramMemory(-600000);
        // 2000000 bytes exceed the whole 1 MB real-mode address space, so the request cannot be
        // met on any block.
        result = ResizeProgramMemory(2000000);
    });
    largest = SimProgramBlockParagraphs();
    EXPECT_GT(largest, 0x1000);
    EXPECT_EQ(result, (largest - 0x1000) * 16);
}

}  // namespace
