// Screen save and restore: one block copy each way, straight from and to the
// frame buffer, so the interrupted program finds its screen as it left it.
#include "screen/saved_screen.h"

#include "services/console.h"
#include "services/bios_call.h"

namespace {

constexpr uint8_t MONOCHROME_TEXT_MODE = 7;
constexpr uint16_t MONOCHROME_SEGMENT = 0xB000;
constexpr uint16_t COLOUR_SEGMENT = 0xB800;
// 25 rows of 80 cells, character and attribute byte each.
constexpr int16_t SCREEN_BYTES = 4000;

}  // namespace

uint16_t FrameBufferSegment() {
    MachineRegisters regs;
    BiosCall(VIDEO_SERVICE, VIDEO_CURRENT_MODE, regs);
    uint8_t mode = static_cast<uint8_t>(regs.ax & 0xFF);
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
