// Screen save and restore: the first 4000 bytes of the text frame buffer and
// the cursor, taken in one block and written back in one block. The memory
// window is left on the data segment.
#pragma once

#include <stdint.h>

#include "services/text.h"

// 25 rows of 80 cells, character and attribute byte each.
constexpr int16_t SCREEN_IMAGE_BYTES = 4000;

struct SavedScreen {
    Text image;  // empty until the first save
    int16_t cursorRow = 0;
    int16_t cursorColumn = 0;
};

void SaveScreen(SavedScreen& screen);
void RestoreScreen(const SavedScreen& screen);
