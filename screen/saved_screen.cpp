// Screen save and restore: one block copy each way, straight from and to the
// frame buffer, so the interrupted program finds its screen as it left it.
#include "screen/saved_screen.h"

#include "services/console.h"
#include "services/register_block.h"

namespace {

constexpr int16_t VIDEO_INTERRUPT = 0x10;
constexpr int16_t REGISTER_AX = 1;
constexpr uint8_t MONOCHROME_TEXT_MODE = 7;
constexpr uint16_t MONOCHROME_SEGMENT = 0xB000;
constexpr uint16_t COLOUR_SEGMENT = 0xB800;
// 25 rows of 80 cells, character and attribute byte each.
constexpr int16_t SCREEN_BYTES = 4000;

}  // namespace

uint16_t FrameBufferSegment() {
    SetRegister(REGISTER_AX, 0x0F00);
    CallInterrupt(VIDEO_INTERRUPT);
    uint8_t mode = static_cast<uint8_t>(GetRegister(REGISTER_AX) & 0xFF);
    return mode == MONOCHROME_TEXT_MODE ? MONOCHROME_SEGMENT : COLOUR_SEGMENT;
}

void SaveScreen(SavedScreen& screen) {
    screen.cursorRow = CursorRow();
    screen.cursorColumn = CursorColumn();
    SetMemorySegment(FrameBufferSegment());
    screen.image = PeekBytes(0, SCREEN_BYTES);
}

void RestoreScreen(const SavedScreen& screen) {
    SetMemorySegment(FrameBufferSegment());
    PokeBytes(0, screen.image);
    MoveCursor(screen.cursorRow, screen.cursorColumn);
}
