// Placement and printing helpers for the 80-column text screen.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

int16_t CentreColumn(const Text& text);
// PrintText for the program's own fixed texts: the text is made here once
// instead of at every call.
void PrintAscii(const char* text);
