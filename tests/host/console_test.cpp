// The console's screen on the simulated PC: state from the BIOS, text mode,
// printing with its wrap rule and pending end of line, scrolling, cursor and
// colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/sim_pc.h"
#include "services/console/console.h"
#include "tests/host/test_support.h"

namespace {

using test_support::EndsWithError;
using test_support::RunConsole;
using test_support::SetBiosCursor;
using test_support::TrimmedRow;

void SetBiosCursorShape(uint16_t shape) {
    MachineRegisters regs;
    regs.ax = 0x0100;
    regs.cx = shape;
    MachineCallInterrupt(0x10, regs);
}

// Row r holds "row r" at its start, so that scrolling shows.
void LabelEveryRow() {
    for (int row = 1; row <= SimScreenRows(); ++row) SimWriteScreenText(row, 1, "row " + std::to_string(row));
}

class Console : public ::testing::Test {
protected:
    void SetUp() override { SimReset(); }
};

// ---------------------------------------------------------------------------
// State from the BIOS and the text mode

TEST_F(Console, ResetReadsRowsModeAndCursorFromTheBios) {
    SimSetVideoMode(3, 43);
    RunConsole([] {
        SetBiosCursor(9, 39);
        console.attribute = 0x4F;
        console.borderColour = 3;
        ResetConsoleState();
        EXPECT_EQ(console.rows, 43);
        EXPECT_EQ(console.columns, 80);
        EXPECT_EQ(console.videoMode, 3);
        EXPECT_EQ(console.activePage, 0);
        EXPECT_EQ(console.cursorRow, 10);
        EXPECT_EQ(console.cursorColumn, 40);
        EXPECT_EQ(console.attribute, 0x07);
        EXPECT_EQ(console.borderColour, 0);
    });
}

TEST_F(Console, ResetKeepsACursorParkedOffTheScreenOnTheScreen) {
    RunConsole([] {
        SetBiosCursor(25, 0);  // row 26: a hidden cursor
        ResetConsoleState();
        EXPECT_EQ(console.cursorRow, 25);
        EXPECT_EQ(console.cursorColumn, 1);
    });
}

TEST_F(Console, TextModeOnAColourTextScreenChangesNothing) {
    SimWriteScreenText(5, 10, "the user's screen", 0x1E);
    RunConsole([] {
        SetBiosCursor(4, 20);
        ResetConsoleState();
        int setsBefore = SimVideoModeSets();
        SetTextMode();
        EXPECT_EQ(SimVideoModeSets(), setsBefore);
        EXPECT_EQ(console.cursorRow, 5);
        EXPECT_EQ(console.cursorColumn, 21);
    });
    EXPECT_EQ(SimScreenRowText(5).substr(9, 17), "the user's screen");
    EXPECT_EQ(SimCellAttribute(5, 10), 0x1E);
    EXPECT_EQ(SimCursorRow(), 4);
    EXPECT_EQ(SimCursorColumn(), 20);
}

struct TextModeCase {
    uint8_t mode;
    uint8_t rows;
    uint8_t resultMode;
    bool setsMode;
};

TEST_F(Console, TextModeGivesTwentyFiveRowsOfEightyColumns) {
    const TextModeCase cases[] = {
        {3, 25, 3, false}, {3, 43, 3, true}, {3, 50, 3, true}, {2, 25, 2, false},
        {2, 50, 2, true},  {7, 25, 7, false},
    };
    for (const TextModeCase& c : cases) {
        SimReset();
        SimSetVideoMode(c.mode, c.rows);
        SimWriteScreenText(1, 1, "old contents");
        RunConsole([&] {
            int setsBefore = SimVideoModeSets();
            SetTextMode();
            EXPECT_EQ(SimVideoModeSets() - setsBefore, c.setsMode ? 1 : 0) << int(c.mode) << '/' << int(c.rows);
            EXPECT_EQ(console.rows, 25);
            EXPECT_EQ(console.columns, 80);
            EXPECT_EQ(console.videoMode, c.resultMode);
        });
        EXPECT_EQ(SimVideoMode(), c.resultMode);
        EXPECT_EQ(SimScreenRows(), 25);
        EXPECT_EQ(TrimmedRow(1), c.setsMode ? "" : "old contents") << int(c.mode) << '/' << int(c.rows);
    }
}

// ---------------------------------------------------------------------------
// Printing

TEST_F(Console, PrintWritesCellsInTheCurrentColourAndMovesTheCursor) {
    RunConsole([] {
        MoveCursor(3, 5);
        SetColour(14, 1);
        PrintText("Hello");
        PrintText(", world");
        EXPECT_EQ(CursorRow(), 3);
        EXPECT_EQ(CursorColumn(), 17);
    });
    EXPECT_EQ(TrimmedRow(3), "    Hello, world");
    for (int column = 5; column <= 16; ++column) EXPECT_EQ(SimCellAttribute(3, column), 0x1E) << column;
    EXPECT_EQ(SimCellAttribute(3, 17), 0x07);
    EXPECT_EQ(SimCursorRow(), 2);
    EXPECT_EQ(SimCursorColumn(), 16);
}

TEST_F(Console, AnItemThatDoesNotFitStartsOnTheNextRow) {
    RunConsole([] {
        MoveCursor(10, 80);
        PrintText("ab");
        EXPECT_EQ(CursorRow(), 11);
        EXPECT_EQ(CursorColumn(), 3);
    });
    EXPECT_EQ(SimCellChar(10, 80), ' ');
    EXPECT_EQ(TrimmedRow(11), "ab");
}

TEST_F(Console, AnItemThatFillsTheRowEndsItOnTheNextRow) {
    RunConsole([] {
        MoveCursor(10, 80);
        PrintText("a");
        EXPECT_EQ(CursorRow(), 11);
        EXPECT_EQ(CursorColumn(), 1);
        EXPECT_EQ(console.cursorColumn, 1);
    });
    EXPECT_EQ(SimCellChar(10, 80), 'a');
    EXPECT_EQ(TrimmedRow(11), "");
}

TEST_F(Console, AnItemLongerThanARowStartsAtTheCursorAndWraps) {
    std::string item(100, 'x');
    RunConsole([&] {
        MoveCursor(5, 71);
        PrintText(item.c_str());
        EXPECT_EQ(CursorRow(), 7);
        EXPECT_EQ(CursorColumn(), 11);
    });
    EXPECT_EQ(SimScreenRowText(5), std::string(70, ' ') + std::string(10, 'x'));
    EXPECT_EQ(SimScreenRowText(6), std::string(80, 'x'));
    EXPECT_EQ(TrimmedRow(7), std::string(10, 'x'));
}

TEST_F(Console, TheLastCellLeavesAnEndOfLinePending) {
    LabelEveryRow();
    RunConsole([] {
        MoveCursor(25, 80);
        PrintText("z");
        EXPECT_EQ(CursorRow(), 25);
        EXPECT_EQ(CursorColumn(), 1);
        EXPECT_EQ(console.cursorColumn, 0);
    });
    EXPECT_EQ(TrimmedRow(1), "row 1");
    EXPECT_EQ(SimCellChar(25, 80), 'z');
    EXPECT_EQ(SimCursorRow(), 24);
    EXPECT_EQ(SimCursorColumn(), 79);
}

TEST_F(Console, ThePendingEndOfLineScrollsBeforeTheNextItem) {
    LabelEveryRow();
    RunConsole([] {
        MoveCursor(25, 80);
        PrintText("z");
        SetColour(UNCHANGED, 2);
        PrintText("next");
        EXPECT_EQ(CursorRow(), 25);
        EXPECT_EQ(CursorColumn(), 5);
    });
    EXPECT_EQ(TrimmedRow(1), "row 2");
    EXPECT_EQ(TrimmedRow(23), "row 24");
    EXPECT_EQ(SimCellChar(24, 80), 'z');
    EXPECT_EQ(TrimmedRow(25), "next");
    EXPECT_EQ(SimCellAttribute(25, 80), 0x27);  // the new row is blank in the current colour
}

TEST_F(Console, EndLineAtTheBottomScrollsOneRow) {
    LabelEveryRow();
    RunConsole([] {
        MoveCursor(25, 10);
        SetColour(7, 1);
        PrintText("last");
        EndLine();
        EXPECT_EQ(CursorRow(), 25);
        EXPECT_EQ(CursorColumn(), 1);
    });
    EXPECT_EQ(TrimmedRow(1), "row 2");
    EXPECT_EQ(TrimmedRow(24), "row 25   last");
    EXPECT_EQ(TrimmedRow(25), "");
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(SimCellAttribute(25, column), 0x17) << column;
    EXPECT_EQ(SimCursorRow(), 24);
    EXPECT_EQ(SimCursorColumn(), 0);
}

TEST_F(Console, EndLineAboveTheBottomMovesDown) {
    LabelEveryRow();
    RunConsole([] {
        MoveCursor(7, 30);
        EndLine();
        EXPECT_EQ(CursorRow(), 8);
        EXPECT_EQ(CursorColumn(), 1);
    });
    EXPECT_EQ(TrimmedRow(1), "row 1");
    EXPECT_EQ(SimCursorRow(), 7);
    EXPECT_EQ(SimCursorColumn(), 0);
}

TEST_F(Console, EndLineAfterAFullBottomRowLeavesAnEmptyRowAsElsewhere) {
    std::string fullRow(80, '=');
    LabelEveryRow();
    RunConsole([&] {
        MoveCursor(25, 1);
        PrintText(fullRow.c_str());
        EndLine();
        EXPECT_EQ(CursorRow(), 25);
        EXPECT_EQ(CursorColumn(), 1);
    });
    EXPECT_EQ(TrimmedRow(23), fullRow);
    EXPECT_EQ(TrimmedRow(24), "");
    EXPECT_EQ(TrimmedRow(1), "row 3");
}

TEST_F(Console, AnItemRunningPastTheBottomScrollsInTheMiddle) {
    std::string item = std::string(80, 'a') + std::string(20, 'b');
    LabelEveryRow();
    RunConsole([&] {
        MoveCursor(25, 1);
        PrintText(item.c_str());
        EXPECT_EQ(CursorRow(), 25);
        EXPECT_EQ(CursorColumn(), 21);
    });
    EXPECT_EQ(TrimmedRow(1), "row 2");
    EXPECT_EQ(TrimmedRow(24), std::string(80, 'a'));
    EXPECT_EQ(TrimmedRow(25), std::string(20, 'b'));
}

TEST_F(Console, TwoFullRowsAtTheBottomEndPendingWithoutScrolling) {
    std::string item(160, 'c');
    LabelEveryRow();
    RunConsole([&] {
        MoveCursor(24, 1);
        PrintText(item.c_str());
        EXPECT_EQ(console.cursorColumn, 0);
    });
    EXPECT_EQ(TrimmedRow(1), "row 1");
    EXPECT_EQ(TrimmedRow(24), std::string(80, 'c'));
    EXPECT_EQ(TrimmedRow(25), std::string(80, 'c'));
}

TEST_F(Console, ATallScreenScrollsAtItsOwnBottomRow) {
    SimSetVideoMode(3, 50);
    LabelEveryRow();
    RunConsole([] {
        MoveCursor(50, 1);
        PrintText("bottom");
        EndLine();
        EXPECT_EQ(CursorRow(), 50);
    });
    EXPECT_EQ(TrimmedRow(1), "row 2");
    EXPECT_EQ(TrimmedRow(49), "bottom");
    EXPECT_EQ(TrimmedRow(50), "");
}

TEST_F(Console, MonochromeTextGoesToItsOwnFrameBuffer) {
    SimSetVideoMode(7);
    RunConsole([] {
        MoveCursor(1, 1);
        PrintText("mono");
        EXPECT_NE(FarPeekByte(0xB800, 0), 'm');
    });
    EXPECT_EQ(TrimmedRow(1), "mono");
}

// ---------------------------------------------------------------------------
// Cursor

TEST_F(Console, MoveCursorKeepsALeftOutPart) {
    RunConsole([] {
        MoveCursor(5, 9);
        MoveCursor(UNCHANGED, 30);
        EXPECT_EQ(CursorRow(), 5);
        EXPECT_EQ(CursorColumn(), 30);
        MoveCursor(12, UNCHANGED);
        EXPECT_EQ(CursorRow(), 12);
        EXPECT_EQ(CursorColumn(), 30);
        MoveCursor(25, 80);
        EXPECT_EQ(SimCursorRow(), 24);
        EXPECT_EQ(SimCursorColumn(), 79);
    });
}

TEST_F(Console, MoveCursorOutsideTheScreenEndsTheProgram) {
    const int16_t places[][2] = {{26, 1}, {1, 0}, {0, 1}, {1, 81}, {-1, 5}, {UNCHANGED, 81}, {26, UNCHANGED}};
    for (const auto& place : places) {
        EXPECT_TRUE(EndsWithError(5, [&] { MoveCursor(place[0], place[1]); })) << place[0] << ',' << place[1];
    }
}

TEST_F(Console, MoveCursorReachesEveryRowOfATallScreen) {
    SimSetVideoMode(3, 43);
    RunConsole([] {
        MoveCursor(43, 1);
        EXPECT_EQ(SimCursorRow(), 42);
    });
    EXPECT_TRUE(EndsWithError(5, [] {
        SimSetVideoMode(3, 43);
        ResetConsoleState();
        MoveCursor(44, 1);
    }));
}

TEST_F(Console, FinishPutsTheBiosCursorAtTheConsolePositionWithItsShape) {
    RunConsole([] {
        SetBiosCursorShape(0x0607);
        ResetConsoleState();
        MoveCursor(9, 33);
        SetBiosCursor(0, 0);
        SetBiosCursorShape(0x2000);
        FinishConsole();
    });
    EXPECT_EQ(SimCursorRow(), 8);
    EXPECT_EQ(SimCursorColumn(), 32);
    EXPECT_EQ(SimCursorShape(), 0x0607);
}

// ---------------------------------------------------------------------------
// Colours

struct ColourCase {
    uint8_t before;
    int16_t foreground;
    int16_t background;
    uint8_t after;
};

TEST_F(Console, SetColourBuildsTheAttribute) {
    const ColourCase cases[] = {
        {0x07, 16, 4, 0xC0},       {0x07, 24, 7, 0xF8},       {0xC0, UNCHANGED, 12, 0xC0},
        {0xF8, 5, UNCHANGED, 0x75},  {0x07, 31, 15, 0xFF},      {0x8F, UNCHANGED, 9, 0x9F},
        {0x07, 0, 0, 0x00},        {0x7E, 15, UNCHANGED, 0x7F}, {0x07, UNCHANGED, UNCHANGED, 0x07},
    };
    RunConsole([&] {
        for (const ColourCase& c : cases) {
            console.attribute = c.before;
            SetColour(c.foreground, c.background);
            EXPECT_EQ(console.attribute, c.after) << c.foreground << '/' << c.background;
        }
    });
}

TEST_F(Console, SetColourSetsTheBorderThroughTheBios) {
    RunConsole([] {
        SetColour(UNCHANGED, UNCHANGED, 9);
        EXPECT_EQ(console.borderColour, 9);
        EXPECT_EQ(console.attribute, 0x07);
    });
    EXPECT_EQ(SimBorderColour(), 9);
}

TEST_F(Console, AColourOutOfRangeEndsTheProgram) {
    const int16_t colours[][3] = {{32, UNCHANGED, UNCHANGED}, {-1, UNCHANGED, UNCHANGED}, {UNCHANGED, 16, UNCHANGED},
                                  {UNCHANGED, -1, UNCHANGED}, {UNCHANGED, UNCHANGED, 16}, {1, 1, -1}};
    for (const auto& c : colours) {
        EXPECT_TRUE(EndsWithError(5, [&] { SetColour(c[0], c[1], c[2]); })) << c[0] << '/' << c[1] << '/' << c[2];
    }
}

}  // namespace
