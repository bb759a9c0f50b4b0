// The framed window: double-line top and bottom, single-line sides, a cleared
// interior and a drop shadow written straight into the attribute bytes.
#include "screen/framed_window.h"

#include "screen/saved_screen.h"
#include "services/console/console.h"
#include "services/console/memory_window.h"
#include "services/runtime/text_functions.h"

namespace {

constexpr int16_t TOP_LEFT_CORNER = 0xD5;
constexpr int16_t HORIZONTAL_BORDER = 0xCD;
constexpr int16_t TOP_RIGHT_CORNER = 0xB8;
constexpr int16_t SIDE_BORDER = 0xB3;
constexpr int16_t BOTTOM_LEFT_CORNER = 0xD4;
constexpr int16_t BOTTOM_RIGHT_CORNER = 0xBE;
constexpr int16_t DIVIDER_LEFT = 0xC3;
constexpr int16_t DIVIDER = 0xC4;
constexpr int16_t DIVIDER_RIGHT = 0xB4;
constexpr int16_t SHADOW_ATTRIBUTE = 0x08;

int32_t AttributeAddress(int16_t row, int16_t column) {
    return 160 * static_cast<int32_t>(row - 1) + 2 * static_cast<int32_t>(column - 1) + 1;
}

// One row of a window: its two ends and `width` fill characters between.
void PrintRow(int16_t row, int16_t column, int16_t leftEnd, int16_t fill, int16_t rightEnd, int16_t width) {
    Text line = CharFromCode(leftEnd);
    line += RepeatChar(width, fill);
    line += static_cast<char>(rightEnd);
    PrintAt(row, column, line);
}

void PrintRowLine(int16_t row, int16_t column, int16_t leftEnd, int16_t fill, int16_t rightEnd, int16_t width) {
    PrintRow(row, column, leftEnd, fill, rightEnd, width);
    EndLine();
}

// A title longer than the top border (a deep start directory) is cut with
// "...", keeping its last character, the blank before the corner; a border
// too short for that takes what fits.
constexpr int16_t CUT_MARK_CHARS = 4;  // "..." and the last character

Text FitBetweenCorners(const Text& title, int16_t width) {
    if (TextLength(title) <= width) return title;
    if (width < CUT_MARK_CHARS) return TextLeft(title, width);
    return TextLeft(title, static_cast<int16_t>(width - CUT_MARK_CHARS)) + "..." + TextRight(title, 1);
}

}  // namespace

void DrawFrame(int16_t top, int16_t left, int16_t bottom, int16_t right, const Text& title) {
    int16_t interiorWidth = static_cast<int16_t>(right - left - 1);
    int16_t interiorRows = static_cast<int16_t>(bottom - top - 1);

    SetMemorySegment(FrameBufferSegment());

    PrintRowLine(top, left, TOP_LEFT_CORNER, HORIZONTAL_BORDER, TOP_RIGHT_CORNER, interiorWidth);
    PrintRowLine(bottom, left, BOTTOM_LEFT_CORNER, HORIZONTAL_BORDER, BOTTOM_RIGHT_CORNER, interiorWidth);

    for (int16_t i = 1; i <= interiorRows; ++i) {
        PrintRowLine(static_cast<int16_t>(top + i), left, SIDE_BORDER, ' ', SIDE_BORDER, interiorWidth);
        PokeByte(AttributeAddress(static_cast<int16_t>(top + i + 1), static_cast<int16_t>(right + 1)),
                 SHADOW_ATTRIBUTE);
        for (int16_t column = static_cast<int16_t>(left + 2); column <= right + 1; ++column) {
            PokeByte(AttributeAddress(static_cast<int16_t>(bottom + 1), column), SHADOW_ATTRIBUTE);
        }
    }

    if (!title.IsEmpty()) {
        PrintAt(top, static_cast<int16_t>(left + 1), FitBetweenCorners(title, interiorWidth));
        EndLine();
    }

    UseDataSegment();
}

void DrawDivider(int16_t row, int16_t left, int16_t right) {
    PrintRow(row, left, DIVIDER_LEFT, DIVIDER, DIVIDER_RIGHT, static_cast<int16_t>(right - left - 1));
}
