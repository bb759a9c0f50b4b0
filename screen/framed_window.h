// The framed window: double-line top and bottom, single-line sides, a cleared
// interior and a drop shadow, in the current colour.
#pragma once

#include <stdint.h>

#include "services/text.h"

void DrawFrame(int16_t top, int16_t left, int16_t bottom, int16_t right, const Text& title);
// A single-line divider across a window drawn from `left` to `right`, joined
// to its sides.
void DrawDivider(int16_t row, int16_t left, int16_t right);
