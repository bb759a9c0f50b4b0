// A line of cells rewritten in place while a long job moves on: each text
// goes straight into the frame buffer in the current colour, the cursor left
// alone, and only the cells the last text covered and this one does not are
// blanked, the rest of the line being blank already.
#pragma once

#include <stdint.h>

constexpr int16_t PROGRESS_LINE_MAX_CELLS = 80;

struct ProgressLine {
    int16_t row;
    int16_t column;
    int16_t width;  // at most PROGRESS_LINE_MAX_CELLS
    // A longer text keeps this many characters and "...".
    int16_t keptChars;
    // The cells the last text covered; the whole width before the first.
    int16_t shownChars;
};

void ShowOnProgressLine(ProgressLine& line, const uint8_t* text, int16_t length);
