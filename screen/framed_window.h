// The framed window: double-line top and bottom, single-line sides, a cleared
// interior and a drop shadow, in the current colour.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

// The title starts after the top left corner; one too long to end before the
// other corner is shortened with "...", so that the frame stays whole.
void DrawFrame(int16_t top, int16_t left, int16_t bottom, int16_t right, const Text& title);
// A single-line divider across a window drawn from `left` to `right`, joined
// to its sides.
void DrawDivider(int16_t row, int16_t left, int16_t right);
