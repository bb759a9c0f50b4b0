// The text console: its state read from the BIOS, printing straight into the
// frame buffer, cursor and colour. Beside it in this room: the keyboard hook
// and the end at Ctrl+Break, keys and waits, the speaker, the memory window.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

struct ConsoleState {
    uint8_t rows = 25;
    uint8_t columns = 80;
    uint8_t cursorRow = 1;
    uint8_t cursorColumn = 1;  // 0: an end of line is pending
    uint8_t attribute = 0x07;
    uint8_t borderColour = 0;
    uint8_t videoMode = 3;
    uint8_t activePage = 0;
    uint16_t pageOffset = 0;  // of the page shown, in the frame buffer
};

extern ConsoleState console;

// Colours as SetColour takes them: foregrounds 0 to 15 (BLINKING added for
// 16 to 31), backgrounds 0 to 7.
constexpr int16_t BLACK = 0;
constexpr int16_t BLUE = 1;
constexpr int16_t RED = 4;
constexpr int16_t LIGHT_GREY = 7;
constexpr int16_t DARK_GREY = 8;
constexpr int16_t YELLOW = 14;
constexpr int16_t WHITE = 15;
constexpr int16_t BLINKING = 16;

// An argument of MoveCursor or SetColour that leaves what it stands for as
// it is: the row, the column, a colour.
constexpr int16_t UNCHANGED = -32768;

// Reads rows, mode, page and cursor from the BIOS; colour 07h, border 0.
// At program start and at every wake-up.
void ResetConsoleState();
void SetTextMode();
// The page shown of the text frame buffer, as the BIOS told it at the last
// reset: B000h in mode 7 (monochrome), B800h in every other mode, advanced by
// the page's offset; every cell the console writes lies on that page.
uint16_t FrameBufferSegment();
// The BIOS cursor of the page shown, row << 8 | column from 0: read (DX
// back) or placed at `position`, as `function` is VIDEO_READ_CURSOR or
// VIDEO_SET_CURSOR.
uint16_t PageCursorCall(uint8_t function, uint16_t position);
void MoveCursor(int16_t row, int16_t column);
int16_t CursorRow();
int16_t CursorColumn();
void SetColour(int16_t foreground, int16_t background = UNCHANGED, int16_t border = UNCHANGED);
void PrintText(const Text& text);
// Characters in the current colour straight into the cells of `row` from
// `column`, all on that row; the cursor stays where it is.
void PutCells(int16_t row, int16_t column, const uint8_t* bytes, int16_t count);
// MoveCursor, then PrintText.
void PrintAt(int16_t row, int16_t column, const Text& text);
void EndLine();

// Silences a tone still sounding, moves the BIOS cursor to the console's
// position and gives the cursor its shape back: the console's end step.
void FinishConsole();
