// Screen save and restore: one block copy each way, straight from and to the
// frame buffer, so the interrupted program finds its screen as it left it.
#include "screen/saved_screen.h"

#include "services/console/bios_call.h"
#include "services/console/console.h"
#include "services/console/memory_window.h"

namespace {

// The BIOS cursor of the page shown: read (DX back) or placed at `position`.
uint16_t PageCursorCall(uint8_t function, uint16_t position) {
    MachineRegisters regs{.bx = static_cast<uint16_t>(console.activePage << 8), .dx = position};
    BiosCall(VIDEO_SERVICE, function, regs);
    return regs.dx;
}

}  // namespace

void SaveScreen(SavedScreen& screen) {
    screen.cursorRow = CursorRow();
    screen.cursorColumn = CursorColumn();
    screen.biosCursor = PageCursorCall(VIDEO_READ_CURSOR, 0);
    SetMemorySegment(FrameBufferSegment());
    screen.image = PeekBytes(0, SCREEN_IMAGE_BYTES);
    UseDataSegment();
}

// The console's cursor goes to the nearest cell; the BIOS's goes back where
// it was, a cursor parked off the screen (to hide it) included.
void RestoreScreen(const SavedScreen& screen) {
    SetMemorySegment(FrameBufferSegment());
    PokeBytes(0, screen.image);
    UseDataSegment();
    MoveCursor(screen.cursorRow, screen.cursorColumn);
    PageCursorCall(VIDEO_SET_CURSOR, screen.biosCursor);
}
