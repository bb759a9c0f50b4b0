// Screen save and restore: the first 4000 bytes of the page shown and its
// cursor, taken in one block and written back in one block. The memory
// window is left on the data segment.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

// 25 rows of 80 cells, character and attribute byte each.
constexpr int16_t SCREEN_IMAGE_BYTES = 4000;

struct SavedScreen {
    Text image;  // empty until the first save
    int16_t cursorRow = 0;
    int16_t cursorColumn = 0;
    uint16_t biosCursor = 0;  // row << 8 | column, 0-based, as the BIOS had it
};

void SaveScreen(SavedScreen& screen);
void RestoreScreen(const SavedScreen& screen);
