// Screen save and restore on the simulated PC: every byte and the cursor
// given back, in each video mode and on each page.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "platform/sim/sim_pc.h"
#include "screen/framed_window.h"
#include "screen/saved_screen.h"
#include "services/console/console.h"
#include "tests/host/test_support.h"

namespace {

using test_support::RunWithServices;
using test_support::SCREEN_BYTES;
using test_support::ScreenBytes;

// Every cell different from its neighbours, characters and attributes alike.
void FillScreenWithPattern(uint8_t seed) {
    uint8_t* screen = SimFrameBuffer();
    // The cast keeps the low eight bits. With seed 3 the bytes run 3, 10, 17; the same column one
    // row down is 160 bytes on, which adds 1120, or 96 modulo 256, so rows differ too and a
    // shifted copy would show.
    for (int i = 0; i < SCREEN_BYTES; ++i) screen[i] = static_cast<uint8_t>(i * 7 + seed);
}


struct ModeCase {
    uint8_t mode;
    uint8_t page;  // the one shown
    uint16_t segment;
};

// A text page takes 4096 bytes, 100h paragraphs, so page 7 lies at B800h + 700h = BF00h. Mode 7 is
// the monochrome one and has its buffer at B000h.
const ModeCase MODE_CASES[] = {{3, 0, 0xB800}, {2, 0, 0xB800}, {7, 0, 0xB000}, {3, 1, 0xB900}, {3, 7, 0xBF00}};

class FrameBufferSegmentTest : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        SimReset();
        SimSetVideoMode(GetParam().mode);
        // Int 10h function 05h shows the page given in AL, 0501h for page 1. It has to follow the
        // mode change, because setting a mode goes back to page 0.
        test_support::Call(0x10, static_cast<uint16_t>(0x0500 | GetParam().page));
    }
};

TEST_P(FrameBufferSegmentTest, FollowsTheVideoModeAndThePageShown) {
    uint16_t segment = 0;
    RunWithServices([&] { segment = FrameBufferSegment(); });
    EXPECT_EQ(segment, GetParam().segment);
}

TEST_P(FrameBufferSegmentTest, SaveAndRestoreGiveBackEveryByteAndTheCursor) {
    FillScreenWithPattern(3);
    std::vector<uint8_t> before = ScreenBytes();
    SavedScreen saved;
    std::vector<uint8_t> image;
    int16_t rowAfter = 0;
    int16_t columnAfter = 0;
    // Neither leaves the memory window on the frame buffer, where a later
    // poke meant for the program's data would land on the screen.
    bool windowBackAfterSave = false;
    bool windowBackAfterRestore = false;
    RunWithServices([&] {
        MoveCursor(7, 33);
        SaveScreen(saved);
        windowBackAfterSave = MemorySegment() == DataSegment();
        // Copied before anything is drawn, so the comparison with `before` judges what SaveScreen
        // stored apart from what RestoreScreen later writes.
        image.assign(saved.image.Bytes(), saved.image.Bytes() + saved.image.Length());
        // The frame, the cursor move and the text spoil both cells and cursor, so a restore that
        // did nothing could not pass.
        DrawFrame(5, 10, 15, 70, " Overwritten ");
        MoveCursor(24, 2);
        PrintText("over the user's screen");
        RestoreScreen(saved);
        windowBackAfterRestore = MemorySegment() == DataSegment();
        rowAfter = CursorRow();
        columnAfter = CursorColumn();
    });
    EXPECT_TRUE(windowBackAfterSave);
    EXPECT_TRUE(windowBackAfterRestore);
    EXPECT_EQ(image, before);
    EXPECT_EQ(ScreenBytes(), before);
    EXPECT_EQ(saved.cursorRow, 7);
    EXPECT_EQ(saved.cursorColumn, 33);
    EXPECT_EQ(rowAfter, 7);
    EXPECT_EQ(columnAfter, 33);
    // The simulated BIOS counts rows and columns from 0, so 7 and 33 become 6 and 32. This shows
    // that the machine's cursor moved too, and not just the console's idea of it.
    EXPECT_EQ(SimCursorRow(), 6);
    EXPECT_EQ(SimCursorColumn(), 32);
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameBufferSegmentTest, ::testing::ValuesIn(MODE_CASES));

TEST(SaveScreen, APendingEndOfLineIsSavedAsColumnOne) {
    SimReset();
    SavedScreen saved;
    RunWithServices([&] {
        MoveCursor(25, 80);
        // The character fills the last column of the last row, which leaves the cursor no column
        // of its own on that line. The record must still hold a usable position.
        PrintText("x");
        SaveScreen(saved);
    });
    EXPECT_EQ(saved.cursorRow, 25);
    EXPECT_EQ(saved.cursorColumn, 1);
}

TEST(RestoreScreen, LeavesTheRecordForAnotherRestoreAndKeepsTheColour) {
    SimReset();
    FillScreenWithPattern(11);
    std::vector<uint8_t> before = ScreenBytes();
    SavedScreen saved;
    uint8_t attributeAfter = 0;
    std::vector<uint8_t> afterSecondDraw;
    RunWithServices([&] {
        SaveScreen(saved);
        SetColour(4, 7);
        DrawFrame(2, 2, 20, 70, "");
        RestoreScreen(saved);
        // The second frame damages other cells than the first, so the second restore has to work
        // from a record the first one left whole.
        DrawFrame(3, 3, 6, 9, "");
        RestoreScreen(saved);
        attributeAfter = console.attribute;
    });
    EXPECT_EQ(ScreenBytes(), before);
    // Foreground 4 sits in the low half and background 7 in the high half: the colour set after
    // the save, so restoring the screen does not bring back an older one.
    EXPECT_EQ(attributeAfter, 0x74);
}

TEST(RestoreScreen, OnATallScreenOnlyTheTopTwentyFiveRowsComeBack) {
    SimReset();
    SimSetVideoMode(3, 43);
    uint8_t* screen = SimFrameBuffer();
    const int allBytes = 43 * 160;
    for (int i = 0; i < allBytes; ++i) screen[i] = static_cast<uint8_t>(i * 5 + 1);
    std::vector<uint8_t> before(screen, screen + allBytes);
    SavedScreen saved;
    RunWithServices([&] {
        SaveScreen(saved);
        for (int i = 0; i < allBytes; ++i) SimFrameBuffer()[i] = 0x55;
        RestoreScreen(saved);
    });
    EXPECT_EQ(saved.image.Length(), SCREEN_BYTES);
    EXPECT_EQ(0, memcmp(SimFrameBuffer(), before.data(), SCREEN_BYTES));
    // Rows 26 to 43 must still hold the filler; any other value would mean the restore wrote past
    // the 25 rows it saved.
    for (int i = SCREEN_BYTES; i < allBytes; ++i) ASSERT_EQ(SimFrameBuffer()[i], 0x55) << "byte " << i;
}

}  // namespace
