// A window's texts drawn from a table of lines: places, colours, texts made
// at run time and line ends, cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "screen/window_lines.h"
#include "services/console/console.h"
#include "tests/host/test_support.h"

namespace {

using test_support::RunWithServices;

std::string CellsAt(int row, int column, int count) {
    std::string cells;
    for (int i = 0; i < count; ++i) cells += static_cast<char>(SimCellChar(row, column + i));
    return cells;
}

constexpr WindowLine LINES[] = {
    {3, 10, YELLOW, BLACK, "NAME:", false},
    {FOLLOW_ON, 0, LIGHT_GREY, BLACK, nullptr, true},
    {5, 20, DARK_GREY + BLINKING, LIGHT_GREY, "BLINK", false},
    {FOLLOW_ON, 0, WHITE, RED, nullptr, false},
    {7, 30, BLUE, LIGHT_GREY, "", false},
};

TEST(DrawWindowLines, PlacesColoursAndMadeTextsInTableOrder) {
    SimReset();
    int16_t row = 0, column = 0;
    uint8_t attribute = 0;
    SimRunResult result = RunWithServices([&] {
        Text made[] = {Text(" made"), Text("+2")};
        DrawWindowLines(LINES, made);
        row = CursorRow();
        column = CursorColumn();
        attribute = console.attribute;
    });
    ASSERT_EQ(result.end, SimEnd::Returned) << test_support::ErrorLine();
    EXPECT_EQ(CellsAt(3, 10, 10), "NAME: made");
    EXPECT_EQ(SimCellAttribute(3, 10), 0x0E);
    EXPECT_EQ(SimCellAttribute(3, 15), 0x07);
    EXPECT_EQ(CellsAt(5, 20, 7), "BLINK+2");
    EXPECT_EQ(SimCellAttribute(5, 20), 0xF8);
    EXPECT_EQ(SimCellAttribute(5, 25), 0x4F);
    // The last line, empty, only places the cursor and sets the colour.
    EXPECT_EQ(row, 7);
    EXPECT_EQ(column, 30);
    EXPECT_EQ(attribute, 0x71);
    EXPECT_EQ(SimCellChar(7, 30), ' ');
}

// A line end takes the cursor to the start of the next row, as after
// "NAME: made"; a line without one leaves it after its text.
TEST(DrawWindowLines, ALineEndMovesToTheNextRow) {
    SimReset();
    int16_t afterEnd[2] = {}, afterText[2] = {};
    RunWithServices([&] {
        Text made[] = {Text(" made"), Text("+2")};
        DrawWindowLines(LINES, 2, made);
        afterEnd[0] = CursorRow();
        afterEnd[1] = CursorColumn();
        DrawWindowLines(LINES + 2, 1);
        afterText[0] = CursorRow();
        afterText[1] = CursorColumn();
    });
    EXPECT_EQ(afterEnd[0], 4);
    EXPECT_EQ(afterEnd[1], 1);
    EXPECT_EQ(afterText[0], 5);
    EXPECT_EQ(afterText[1], 25);
}

// A line with an empty text costs one cursor placement and prints nothing.
TEST(DrawWindowLines, AnEmptyTextOnlyPlacesTheCursor) {
    SimReset();
    int cursorSets = 0;
    bool drawing = false;
    SimInstallForeignHandler(0x10, [&](MachineRegisters& frame) {
        if (drawing && frame.ax >> 8 == 0x02) ++cursorSets;
        return true;
    });
    std::vector<uint8_t> before;
    RunWithServices([&] {
        before = test_support::ScreenBytes();
        drawing = true;
        DrawWindowLines(LINES + 4, 1);
        drawing = false;
    });
    EXPECT_EQ(cursorSets, 1);
    EXPECT_EQ(test_support::ScreenBytes(), before);
}

}  // namespace
