// A window's texts as a table of lines, each placed, coloured and printed in
// turn: the layout of a window reads as data beside its frame.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

// Packed: the tables are the windows' layouts, kept whole in the program.
struct __attribute__((packed)) WindowLine {
    uint8_t row;  // FOLLOW_ON: where the line before left the cursor
    uint8_t column;
    uint8_t foreground;  // as SetColour takes them
    uint8_t background;
    // nullptr: the next of the texts made at run time; "": the line only
    // places the cursor and sets the colour.
    const char* text;
    bool lineEnd;
};

constexpr uint8_t FOLLOW_ON = 0;

// The lines in table order; `madeTexts` are taken in turn by the lines
// without a text of their own. The colour of the last line stays in force.
void DrawWindowLines(const WindowLine* lines, int16_t count, const Text* madeTexts = nullptr);

template <int16_t COUNT>
void DrawWindowLines(const WindowLine (&lines)[COUNT], const Text* madeTexts = nullptr) {
    DrawWindowLines(lines, COUNT, madeTexts);
}
