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

// Text utilities and the framed window.
int16_t CentreColumn(const Text& text);
Text FitToWidth(const Text& text, int16_t width);
void DrawFrame(int16_t top, int16_t left, int16_t bottom, int16_t right, const Text& title);
