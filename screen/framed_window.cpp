// The framed window: double-line top and bottom, single-line sides, a cleared
// interior and a drop shadow written straight into the attribute bytes.
#include "screen/framed_window.h"

#include <string.h>

#include "screen/saved_screen.h"
#include "services/console/console.h"
#include "services/console/memory_window.h"
#include "services/runtime/text_functions.h"

namespace {

// A row of a window as its left end, the fill and its right end.
using RowShape = uint8_t[3];
constexpr RowShape TOP_BORDER = {0xD5, 0xCD, 0xB8};
constexpr RowShape BOTTOM_BORDER = {0xD4, 0xCD, 0xBE};
constexpr RowShape INTERIOR_ROW = {0xB3, ' ', 0xB3};
constexpr RowShape DIVIDER_ROW = {0xC3, 0xC4, 0xB4};
constexpr int16_t SHADOW_ATTRIBUTE = 0x08;

// Cells `fromColumn` to `toColumn` of `row` in the shadow's colour, their
// characters kept.
void ShadeCells(int16_t row, int16_t fromColumn, int16_t toColumn) {
    int32_t rowStart = 160 * static_cast<int32_t>(row - 1) + 1;
    for (int16_t column = fromColumn; column <= toColumn; ++column) {
        PokeByte(rowStart + 2 * (column - 1), SHADOW_ATTRIBUTE);
    }
}

// One row of a window: its two ends and `width` fill characters between.
void PrintRow(int16_t row, int16_t column, const RowShape& shape, int16_t width) {
    Text line = RepeatChar(static_cast<int16_t>(width + 2), shape[1]);
    line.Bytes()[0] = shape[0];
    line.Bytes()[width + 1] = shape[2];
    PrintAt(row, column, line);
}

void PrintRowLine(int16_t row, int16_t column, const RowShape& shape, int16_t width) {
    PrintRow(row, column, shape, width);
    EndLine();
}

// A title longer than the top border (a deep start directory) is cut with
// "...", keeping its last character, the blank before the corner; a border
// too short for that takes what fits.
constexpr int16_t CUT_MARK_CHARS = 4;  // "..." and the last character

Text FitBetweenCorners(const Text& title, int16_t width) {
    Text shown = TextLeft(title, width);
    if (title.Length() > width && width >= CUT_MARK_CHARS) {
        uint8_t* end = shown.Bytes() + width;
        memcpy(end - CUT_MARK_CHARS, "...", CUT_MARK_CHARS - 1);
        end[-1] = title.At(static_cast<int16_t>(title.Length() - 1));
    }
    return shown;
}

}  // namespace

void DrawFrame(int16_t top, int16_t left, int16_t bottom, int16_t right, const Text& title) {
    int16_t interiorWidth = static_cast<int16_t>(right - left - 1);
    int16_t interiorRows = static_cast<int16_t>(bottom - top - 1);

    SetMemorySegment(FrameBufferSegment());

    PrintRowLine(top, left, TOP_BORDER, interiorWidth);
    PrintRowLine(bottom, left, BOTTOM_BORDER, interiorWidth);

    for (int16_t row = static_cast<int16_t>(top + 1); row < bottom; ++row) {
        PrintRowLine(row, left, INTERIOR_ROW, interiorWidth);
        ShadeCells(static_cast<int16_t>(row + 1), static_cast<int16_t>(right + 1), static_cast<int16_t>(right + 1));
    }
    // The strip below, once the window has an interior row to cast it.
    if (interiorRows > 0) ShadeCells(static_cast<int16_t>(bottom + 1), static_cast<int16_t>(left + 2), static_cast<int16_t>(right + 1));

    if (!title.IsEmpty()) {
        PrintAt(top, static_cast<int16_t>(left + 1), FitBetweenCorners(title, interiorWidth));
        EndLine();
    }

    UseDataSegment();
}

void DrawDivider(int16_t row, int16_t left, int16_t right) {
    PrintRow(row, left, DIVIDER_ROW, static_cast<int16_t>(right - left - 1));
}
