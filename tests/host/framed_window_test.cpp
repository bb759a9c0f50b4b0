// The framed window on the simulated PC, compared cell by cell.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_pc.h"
#include "screen/framed_window.h"
#include "screen/saved_screen.h"
#include "screen/text_utilities.h"
#include "services/console/console.h"
#include "services/console/memory_window.h"
#include "tests/host/test_support.h"

namespace {

using test_support::CaseName;
using test_support::RunWithServices;


// Rows and columns count from 1, and the borders lie on the given coordinates. A case with a
// shadow needs one more row below and one more column to the right, so bottom stays within 24 and
// right within 79.
struct FrameCase {
    const char* name;
    int16_t top, left, bottom, right;
    const char* title;
    // With left 10 and right 20 there are nine cells between the corners. " TENCHARS " has ten
    // characters, so its first five stay, followed by three dots and a blank. With left 10 and
    // right 14 only three cells remain, and the title is cut to "LON" without dots.
    const char* shown = nullptr;  // the title between the corners, when not all of it
};

const FrameCase FRAME_CASES[] = {
    {"scan_window", 10, 20, 12, 60, " Twelve Chr "},
    {"banner", 6, 15, 16, 65, ""},
    {"report_window", 7, 18, 15, 62, " Dir: C:\\UTIL\\BIN "},
    {"no_interior", 10, 20, 11, 60, ""},
    {"no_interior_titled", 3, 5, 4, 30, " T "},
    {"width_zero", 5, 30, 9, 31, ""},
    {"title_filling_the_border", 5, 10, 7, 20, " NINECHR "},
    {"title_one_past_the_corner", 5, 10, 7, 20, " TENCHARS ", " TENC... "},
    {"title_far_past_the_corner", 5, 10, 7, 20, " A TITLE OF THIRTY CHARACTERS ", " A TI... "},
    {"title_past_a_narrow_corner", 5, 10, 7, 14, "LONGTITLE", "LON"},
    {"top_left_corner_of_the_screen", 1, 1, 3, 5, ""},
    {"bottom_right_limit", 20, 70, 24, 79, " X "},
};

struct Cell {
    uint8_t character = 0;
    uint8_t attribute = 0;
};

// Differs from both the window's 74h and the shadow's 08h, so a cell coloured by mistake shows up.
constexpr uint8_t BACKGROUND_ATTRIBUTE = 0x1E;
// Colour 4 on background 7, as the test sets it: 7 * 16 + 4 = 74h.
constexpr uint8_t WINDOW_ATTRIBUTE = 0x74;

// Neighbouring cells get different letters, and each row is shifted by three against the one
// above, so text that was moved or overwritten is noticed. Row 1, column 1 gives 'a' + 4, an 'e'.
uint8_t BackgroundChar(int row, int column) { return static_cast<uint8_t>('a' + (row * 3 + column) % 26); }

// What the screen must show, painted from the window's description rather
// than from its drawing steps.
std::vector<std::vector<Cell>> ExpectedScreen(const FrameCase& f) {
    // One row and one column more than the screen has, so that cells are indexed from 1 as on the
    // screen; row 0 and column 0 stay unused.
    std::vector<std::vector<Cell>> cells(26, std::vector<Cell>(81));
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) cells[r][c] = {BackgroundChar(r, c), BACKGROUND_ATTRIBUTE};
    }
    for (int r = f.top; r <= f.bottom; ++r) {
        for (int c = f.left; c <= f.right; ++c) {
            uint8_t ch = ' ';
            bool edgeRow = r == f.top || r == f.bottom;
            if (edgeRow) ch = 0xCD;
            else if (c == f.left || c == f.right) ch = 0xB3;
            // The corners come last because the edge row has already put a horizontal line there.
            if (r == f.top && c == f.left) ch = 0xD5;
            if (r == f.top && c == f.right) ch = 0xB8;
            if (r == f.bottom && c == f.left) ch = 0xD4;
            if (r == f.bottom && c == f.right) ch = 0xBE;
            cells[r][c] = {ch, WINDOW_ATTRIBUTE};
        }
    }
    // A window without an interior row casts no shadow. Otherwise only the attribute changes and
    // the background letters stay. For 10,20 to 12,60 the shadow is column 61 in row 12, and row
    // 13 from column 22 to 61.
    if (f.bottom - f.top >= 2) {
        for (int r = f.top + 2; r <= f.bottom; ++r) cells[r][f.right + 1].attribute = 0x08;
        for (int c = f.left + 2; c <= f.right + 1; ++c) cells[f.bottom + 1][c].attribute = 0x08;
    }
    int column = f.left + 1;
    // Nothing here stops at the right corner, so a case whose title is longer than right - left -
    // 1 must give its cut form in `shown`.
    for (const char* t = f.shown ? f.shown : f.title; *t != '\0'; ++t, ++column) {
        cells[f.top][column] = {static_cast<uint8_t>(*t), WINDOW_ATTRIBUTE};
    }
    return cells;
}

class DrawFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(DrawFrameTest, PaintsBordersInteriorShadowAndTitle) {
    const FrameCase& f = GetParam();
    SimReset();
    for (int r = 1; r <= 25; ++r) {
        std::string row;
        for (int c = 1; c <= 80; ++c) row += static_cast<char>(BackgroundChar(r, c));
        SimWriteScreenText(r, 1, row, BACKGROUND_ATTRIBUTE);
    }
    uint8_t attributeAfter = 0;
    // The two segments start out unequal, so their comparison cannot pass if the run never fills
    // them in.
    uint16_t segmentAfter = 0;
    uint16_t dataSegment = 1;
    int16_t rowAfter = 0, columnAfter = 0;
    RunWithServices([&] {
        SetColour(4, 7);
        DrawFrame(f.top, f.left, f.bottom, f.right, f.title);
        attributeAfter = console.attribute;
        segmentAfter = MemorySegment();
        dataSegment = DataSegment();
        rowAfter = CursorRow();
        columnAfter = CursorColumn();
    });

    std::vector<std::vector<Cell>> expected = ExpectedScreen(f);
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
            // Stops at the first wrong cell, since one misplaced border would otherwise report a
            // long run of cells.
            ASSERT_EQ(SimCellChar(r, c), expected[r][c].character) << "char at " << r << "," << c;
            ASSERT_EQ(SimCellAttribute(r, c), expected[r][c].attribute) << "attribute at " << r << "," << c;
        }
    }
    EXPECT_EQ(attributeAfter, WINDOW_ATTRIBUTE);
    EXPECT_EQ(segmentAfter, dataSegment);
    // The cursor's row depends on what was drawn last: below the top border after a title (10
    // gives 11), on the bottom border for an untitled window with an interior (6 to 16 gives 16),
    // and one row below it without an interior (10 to 11 gives 12).
    int16_t expectedRow = f.title[0] != '\0' ? f.top + 1 : (f.bottom - f.top >= 2 ? f.bottom : f.bottom + 1);
    EXPECT_EQ(rowAfter, expectedRow);
    EXPECT_EQ(columnAfter, 1);
}

INSTANTIATE_TEST_SUITE_P(Frames, DrawFrameTest, ::testing::ValuesIn(FRAME_CASES), CaseName());

// The worked example, spelled out cell by cell.
TEST(DrawFrame, TheScanningWindowExample) {
    SimReset();
    RunWithServices([&] {
        SetColour(4, 7);
        DrawFrame(10, 20, 12, 60, "123456789012");
    });
    EXPECT_EQ(SimCellChar(10, 20), 0xD5);
    // The title's digits follow the column: 21 shows '1', 30 shows '0' and 32 shows '2'.
    for (int c = 21; c <= 32; ++c) EXPECT_EQ(SimCellChar(10, c), '0' + (c - 20) % 10) << c;
    for (int c = 33; c <= 59; ++c) EXPECT_EQ(SimCellChar(10, c), 0xCD) << c;
    EXPECT_EQ(SimCellChar(10, 60), 0xB8);
    EXPECT_EQ(SimCellChar(11, 20), 0xB3);
    for (int c = 21; c <= 59; ++c) EXPECT_EQ(SimCellChar(11, c), ' ') << c;
    EXPECT_EQ(SimCellChar(11, 60), 0xB3);
    EXPECT_EQ(SimCellChar(12, 20), 0xD4);
    for (int c = 21; c <= 59; ++c) EXPECT_EQ(SimCellChar(12, c), 0xCD) << c;
    EXPECT_EQ(SimCellChar(12, 60), 0xBE);
    for (int r = 10; r <= 12; ++r) {
        for (int c = 20; c <= 60; ++c) EXPECT_EQ(SimCellAttribute(r, c), 0x74) << r << "," << c;
    }
    EXPECT_EQ(SimCellAttribute(12, 61), 0x08);
    for (int c = 22; c <= 61; ++c) EXPECT_EQ(SimCellAttribute(13, c), 0x08) << c;
    // The cells just outside the shadow's ends keep the attribute of the reset screen: the shadow
    // starts two rows below the top and two columns in from the left, and ends at column 61.
    EXPECT_EQ(SimCellAttribute(11, 61), 0x07);
    EXPECT_EQ(SimCellAttribute(13, 21), 0x07);
    EXPECT_EQ(SimCellAttribute(13, 62), 0x07);
    EXPECT_EQ(SimCellChar(13, 30), ' ');
}

TEST(DrawFrame, TheShadowOnAMonochromeScreenGoesToItsFrameBuffer) {
    SimReset();
    // Mode 7 is the monochrome text mode, whose frame buffer is at segment B000h instead of the
    // colour modes' B800h.
    SimSetVideoMode(7);
    RunWithServices([&] { DrawFrame(2, 2, 5, 10, ""); });
    EXPECT_EQ(SimCellAttribute(5, 11), 0x08);
    EXPECT_EQ(SimCellAttribute(6, 4), 0x08);
    EXPECT_EQ(SimCellChar(2, 2), 0xD5);
}

}  // namespace
