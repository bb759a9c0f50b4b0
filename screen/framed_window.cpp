// The framed window: double-line top and bottom, single-line sides, a cleared
// interior and a drop shadow written straight into the attribute bytes.
#include "screen/framed_window.h"

#include "screen/saved_screen.h"
#include "services/console.h"
#include "services/text_functions.h"

namespace {

constexpr int16_t TOP_LEFT_CORNER = 0xD5;
constexpr int16_t HORIZONTAL_BORDER = 0xCD;
constexpr int16_t TOP_RIGHT_CORNER = 0xB8;
constexpr int16_t SIDE_BORDER = 0xB3;
constexpr int16_t BOTTOM_LEFT_CORNER = 0xD4;
constexpr int16_t BOTTOM_RIGHT_CORNER = 0xBE;
constexpr int16_t SHADOW_ATTRIBUTE = 0x08;

int32_t AttributeAddress(int16_t row, int16_t column) {
    return 160 * static_cast<int32_t>(row - 1) + 2 * static_cast<int32_t>(column - 1) + 1;
}

void PrintLineAt(int16_t row, int16_t column, const Text& line) {
    PrintAt(row, column, line);
    EndLine();
}

}  // namespace

void DrawFrame(int16_t top, int16_t left, int16_t bottom, int16_t right, const Text& title) {
    int16_t interiorWidth = static_cast<int16_t>(right - left - 1);
    int16_t interiorRows = static_cast<int16_t>(bottom - top - 1);

    SetMemorySegment(FrameBufferSegment());

    Text border = RepeatChar(interiorWidth, HORIZONTAL_BORDER);
    PrintLineAt(top, left, CharFromCode(TOP_LEFT_CORNER) + border + CharFromCode(TOP_RIGHT_CORNER));
    PrintLineAt(bottom, left, CharFromCode(BOTTOM_LEFT_CORNER) + border + CharFromCode(BOTTOM_RIGHT_CORNER));

    Text side = CharFromCode(SIDE_BORDER) + Spaces(interiorWidth) + CharFromCode(SIDE_BORDER);
    for (int16_t i = 1; i <= interiorRows; ++i) {
        PrintLineAt(static_cast<int16_t>(top + i), left, side);
        PokeByte(AttributeAddress(static_cast<int16_t>(top + i + 1), static_cast<int16_t>(right + 1)),
                 SHADOW_ATTRIBUTE);
        for (int16_t column = static_cast<int16_t>(left + 2); column <= right + 1; ++column) {
            PokeByte(AttributeAddress(static_cast<int16_t>(bottom + 1), column), SHADOW_ATTRIBUTE);
        }
    }

    if (!title.IsEmpty()) PrintLineAt(top, static_cast<int16_t>(left + 1), title);

    UseDataSegment();
}
