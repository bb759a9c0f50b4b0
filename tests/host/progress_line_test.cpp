// The progress line: each text straight into its cells, cut with "..." when
// longer than it keeps, only the cells the last text covered blanked, the
// cursor left where it is.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "screen/progress_line.h"
#include "services/console/console.h"
#include "tests/host/test_support.h"

namespace {

using test_support::CaseName;
using test_support::RunWithServices;

struct ProgressCase {
    const char* name;
    std::vector<std::string> texts;  // shown in turn
    std::string cells;               // columns 10 to 22 afterwards
};

// A line of 10 cells from column 11 that keeps 6 characters; "#" stands
// for the cells it never covered.
const ProgressCase PROGRESS_CASES[] = {
    {"ShortText", {"ABC"}, "#ABC       ##"},
    {"ShorterAfterLonger", {"ABCDEFG", "XY"}, "#XY        ##"},
    {"LongerAfterShorter", {"XY", "ABCDE"}, "#ABCDE     ##"},
    {"CutWithDots", {"ABCDEFGHIJ"}, "#ABCDEF... ##"},
    {"KeptCharsExactly", {"ABCDEF"}, "#ABCDEF    ##"},
    {"EmptyAfterCut", {"ABCDEFGHIJ", ""}, "#          ##"},
};

class ProgressLineTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressLineTest, WritesTheTextAndBlanksOnlyWhatTheLastCovered) {
    const ProgressCase& c = GetParam();
    SimReset();
    int16_t row = 0, column = 0;
    RunWithServices([&] {
        SetColour(BLUE, LIGHT_GREY);
        // The line starts blank over its whole width.
        ProgressLine line{.row = 4, .column = 11, .width = 10, .keptChars = 6, .shownChars = 10};
        PutCells(4, 10, reinterpret_cast<const uint8_t*>("#"), 1);
        PutCells(4, 11, reinterpret_cast<const uint8_t*>("          ##"), 12);
        SetColour(WHITE, RED);
        MoveCursor(20, 5);
        for (const std::string& text : c.texts) {
            ShowOnProgressLine(line, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int16_t>(text.size()));
        }
        row = CursorRow();
        column = CursorColumn();
    });
    std::string cells;
    for (int i = 10; i <= 22; ++i) cells += static_cast<char>(SimCellChar(4, i));
    EXPECT_EQ(cells, c.cells);
    EXPECT_EQ(row, 20);
    EXPECT_EQ(column, 5);
    // Cells written take the current colour; the others keep theirs.
    EXPECT_EQ(SimCellAttribute(4, 11), 0x4F);
    EXPECT_EQ(SimCellAttribute(4, 21), 0x71);
}

INSTANTIATE_TEST_SUITE_P(Texts, ProgressLineTest, ::testing::ValuesIn(PROGRESS_CASES), CaseName());

}  // namespace
