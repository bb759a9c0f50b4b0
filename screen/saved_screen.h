// Screen save and restore: the first 4000 bytes of the text frame buffer and
// the cursor, taken in one block and written back in one block.
#pragma once

#include <stdint.h>

#include "services/text.h"

struct SavedScreen {
    Text image;  // empty until the first save
    int16_t cursorRow = 0;
    int16_t cursorColumn = 0;
};

uint16_t FrameBufferSegment();
void SaveScreen(SavedScreen& screen);
void RestoreScreen(const SavedScreen& screen);
