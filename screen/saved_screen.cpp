// Screen save and restore: one block copy each way, straight from and to the
// frame buffer, so the interrupted program finds its screen as it left it.
#include "screen/saved_screen.h"

#include "services/console.h"

void SaveScreen(SavedScreen& screen) {
    screen.cursorRow = CursorRow();
    screen.cursorColumn = CursorColumn();
    SetMemorySegment(FrameBufferSegment());
    screen.image = PeekBytes(0, SCREEN_IMAGE_BYTES);
    UseDataSegment();
}

void RestoreScreen(const SavedScreen& screen) {
    SetMemorySegment(FrameBufferSegment());
    PokeBytes(0, screen.image);
    UseDataSegment();
    MoveCursor(screen.cursorRow, screen.cursorColumn);
}
