// The text console over the BIOS and the frame buffer: output goes straight
// into video memory; the BIOS only places the cursor and sets modes.
#include "services/console/console.h"

#include <string.h>

#include "platform/machine.h"
#include "services/console/bios_call.h"
#include "services/console/keyboard_hook.h"
#include "services/console/speaker.h"
#include "services/runtime/fatal_error.h"

ConsoleState console;

namespace {

constexpr uint16_t COLOUR_FRAME_SEGMENT = 0xB800;
constexpr uint16_t MONOCHROME_FRAME_SEGMENT = 0xB000;
constexpr uint8_t MONOCHROME_TEXT_MODE = 7;
constexpr uint8_t COLOUR_TEXT_MODE = 3;
constexpr uint8_t BLACK_AND_WHITE_TEXT_MODE = 2;

constexpr int16_t MAX_COLUMNS = 255;
constexpr int16_t PRINT_RUN_CELLS = 40;

uint16_t cursorShape = 0;
bool cursorShapeKnown = false;

uint16_t CellOffset(int16_t row, int16_t column) {
    return static_cast<uint16_t>(((row - 1) * console.columns + (column - 1)) * 2);
}

void UpdateHardwareCursor() {
    // While an end of line is pending the cursor stays on the last cell written.
    int16_t column = console.cursorColumn == 0 ? console.columns : console.cursorColumn;
    PageCursorCall(VIDEO_SET_CURSOR, static_cast<uint16_t>(((console.cursorRow - 1) << 8) | (column - 1)));
}

void ScrollUp() {
    uint16_t segment = FrameBufferSegment();
    uint16_t rowBytes = static_cast<uint16_t>(console.columns * 2);
    uint16_t bottom = static_cast<uint16_t>((console.rows - 1) * rowBytes);
    uint8_t row[MAX_COLUMNS * 2];
    for (uint16_t from = rowBytes; from <= bottom; from = static_cast<uint16_t>(from + rowBytes)) {
        FarRead(segment, from, row, rowBytes);
        FarWrite(segment, static_cast<uint16_t>(from - rowBytes), row, rowBytes);
    }
    for (uint16_t i = 0; i < rowBytes; i += 2) {
        row[i] = ' ';
        row[i + 1] = console.attribute;
    }
    FarWrite(segment, bottom, row, rowBytes);
}

void ResolvePendingEndOfLine() {
    if (console.cursorColumn != 0) return;
    ScrollUp();
    console.cursorRow = console.rows;
    console.cursorColumn = 1;
}

void AdvanceLine() {
    ResolvePendingEndOfLine();
    console.cursorColumn = 1;
    if (console.cursorRow < console.rows) {
        console.cursorRow = static_cast<uint8_t>(console.cursorRow + 1);
    } else {
        ScrollUp();
    }
}

}  // namespace

// A page begins on a paragraph (its offset a multiple of its 800h or more
// bytes), so the page shown is a segment of its own.
uint16_t FrameBufferSegment() {
    uint16_t base = console.videoMode == MONOCHROME_TEXT_MODE ? MONOCHROME_FRAME_SEGMENT : COLOUR_FRAME_SEGMENT;
    return static_cast<uint16_t>(base + (console.pageOffset >> 4));
}

uint16_t PageCursorCall(uint8_t function, uint16_t position) {
    MachineRegisters regs{.bx = static_cast<uint16_t>(console.activePage << 8), .dx = position};
    BiosCall(VIDEO_SERVICE, function, regs);
    return regs.dx;
}

void ResetConsoleState() {
    uint8_t rowsMinusOne = FarPeekByte(BIOS_DATA_SEGMENT, BDA_ROWS_MINUS_ONE);
    console.rows = rowsMinusOne == 0 || rowsMinusOne == 0xFF ? 25 : static_cast<uint8_t>(rowsMinusOne + 1);

    MachineRegisters regs;
    BiosCall(VIDEO_SERVICE, VIDEO_CURRENT_MODE, regs);
    console.videoMode = static_cast<uint8_t>(regs.ax & 0x7F);
    uint8_t columns = static_cast<uint8_t>(regs.ax >> 8);
    console.columns = columns != 0 ? columns : 80;
    console.activePage = static_cast<uint8_t>(regs.bx >> 8);
    console.pageOffset = FarPeekWord(BIOS_DATA_SEGMENT, BDA_PAGE_OFFSET);

    // BH still names the page.
    BiosCall(VIDEO_SERVICE, VIDEO_READ_CURSOR, regs);
    const MachineRegisters& cursor = regs;
    // A program may park the cursor off the screen to hide it; the console
    // must still have a cell to print in.
    uint8_t row = static_cast<uint8_t>((cursor.dx >> 8) + 1);
    uint8_t column = static_cast<uint8_t>((cursor.dx & 0xFF) + 1);
    console.cursorRow = row > console.rows ? console.rows : row;
    console.cursorColumn = column > console.columns ? console.columns : column;
    cursorShape = cursor.cx;
    cursorShapeKnown = true;

    console.attribute = 0x07;
    console.borderColour = 0;
}

void SetTextMode() {
    uint8_t wanted = COLOUR_TEXT_MODE;
    if (console.videoMode == MONOCHROME_TEXT_MODE || console.videoMode == 0x0F) {
        wanted = MONOCHROME_TEXT_MODE;
    } else if (console.videoMode == 0 || console.videoMode == BLACK_AND_WHITE_TEXT_MODE) {
        wanted = BLACK_AND_WHITE_TEXT_MODE;
    }
    if (console.videoMode == wanted && console.rows == 25) return;
    MachineRegisters regs{.ax = wanted};
    BiosCall(VIDEO_SERVICE, VIDEO_SET_MODE, regs);
    ResetConsoleState();
}

void MoveCursor(int16_t row, int16_t column) {
    if (row == UNCHANGED) row = CursorRow();
    if (column == UNCHANGED) column = CursorColumn();
    if (row < 1 || row > console.rows || column < 1 || column > console.columns) IllegalArgument();
    console.cursorRow = static_cast<uint8_t>(row);
    console.cursorColumn = static_cast<uint8_t>(column);
    UpdateHardwareCursor();
}

int16_t CursorRow() { return console.cursorRow; }

int16_t CursorColumn() { return console.cursorColumn == 0 ? 1 : console.cursorColumn; }

void SetColour(int16_t foreground, int16_t background, int16_t border) {
    if (foreground != UNCHANGED) {
        if (foreground < 0 || foreground > 31) IllegalArgument();
        console.attribute = static_cast<uint8_t>((console.attribute & 0x70) | (foreground & 0x0F) | (foreground >= 16 ? 0x80 : 0));
    }
    if (background != UNCHANGED) {
        if (background < 0 || background > 15) IllegalArgument();
        console.attribute = static_cast<uint8_t>((console.attribute & 0x8F) | ((background & 7) << 4));
    }
    if (border != UNCHANGED) {
        if (border < 0 || border > 15) IllegalArgument();
        console.borderColour = static_cast<uint8_t>(border);
        MachineRegisters regs{.bx = static_cast<uint16_t>(border)};
        BiosCall(VIDEO_SERVICE, VIDEO_SET_BORDER, regs);
    }
}

namespace {

// The cells go out a short run at a time: a buffer for a whole row would be
// cleared at every call, mostly for a few characters. A cell is the character
// and then its attribute, one little-endian word on both machines.
void WriteCells(uint16_t offset, const uint8_t* bytes, int16_t count) {
    uint16_t segment = FrameBufferSegment();
    uint16_t cells[PRINT_RUN_CELLS];
    uint16_t attributeBits = static_cast<uint16_t>(console.attribute << 8);
    while (count > 0) {
        int16_t run = count < PRINT_RUN_CELLS ? count : PRINT_RUN_CELLS;
        for (int16_t i = 0; i < run; ++i) cells[i] = static_cast<uint16_t>(attributeBits | bytes[i]);
        FarWrite(segment, offset, cells, static_cast<uint16_t>(run * 2));
        offset = static_cast<uint16_t>(offset + run * 2);
        bytes += run;
        count = static_cast<int16_t>(count - run);
    }
}

}  // namespace

void PrintText(const Text& text) {
    if (breakRequested) EndOnBreak();
    int16_t length = text.Length();
    if (length <= console.columns && console.cursorColumn + length - 1 > console.columns) AdvanceLine();
    ResolvePendingEndOfLine();

    const uint8_t* bytes = text.Bytes();
    int16_t done = 0;
    while (done < length) {
        int16_t column = console.cursorColumn;
        int16_t room = static_cast<int16_t>(console.columns - column + 1);
        int16_t rest = static_cast<int16_t>(length - done);
        int16_t run = room < rest ? room : rest;
        WriteCells(CellOffset(console.cursorRow, column), bytes + done, run);
        done = static_cast<int16_t>(done + run);
        column = static_cast<int16_t>(column + run);
        if (column <= console.columns) {
            console.cursorColumn = static_cast<uint8_t>(column);
        } else if (console.cursorRow < console.rows) {
            console.cursorRow = static_cast<uint8_t>(console.cursorRow + 1);
            console.cursorColumn = 1;
        } else if (done < length) {
            ScrollUp();
            console.cursorColumn = 1;
        } else {
            console.cursorColumn = 0;
        }
    }
    UpdateHardwareCursor();
}

// No cursor move through the BIOS before or after: a line redrawn for every
// directory of a scan would spend more on them than on its characters.
void PutCells(int16_t row, int16_t column, const uint8_t* bytes, int16_t count) {
    if (breakRequested) EndOnBreak();
    if (row < 1 || row > console.rows || column < 1 || count < 0 || column + count - 1 > console.columns) {
        IllegalArgument();
    }
    WriteCells(CellOffset(row, column), bytes, count);
}

void PrintAt(int16_t row, int16_t column, const Text& text) {
    MoveCursor(row, column);
    PrintText(text);
}

void EndLine() {
    AdvanceLine();
    UpdateHardwareCursor();
}

void FinishConsole() {
    SilenceSpeaker();
    UpdateHardwareCursor();
    if (cursorShapeKnown) {
        MachineRegisters regs{.cx = cursorShape};
        BiosCall(VIDEO_SERVICE, VIDEO_SET_CURSOR_SHAPE, regs);
    }
}
