// Placement helpers for the 80-column text screen.
#pragma once

#include <stdint.h>

#include "services/text.h"

int16_t CentreColumn(const Text& text);
Text FitToWidth(const Text& text, int16_t width);
// A text longer than `longest` as its first `kept` characters and "...".
Text CutWithEllipsis(const Text& text, int16_t longest, int16_t kept);
