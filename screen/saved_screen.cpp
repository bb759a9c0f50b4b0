// Screen save and restore: one block copy each way, straight from and to the
// frame buffer, so the interrupted program finds its screen as it left it.
#include "screen/saved_screen.h"

#include "platform/dos_bios.h"
#include "services/console/console.h"
#include "services/console/memory_window.h"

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
