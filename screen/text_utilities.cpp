// Placement and printing helpers for the 80-column text screen.
#include "screen/text_utilities.h"

#include "services/console/console.h"
#include "services/runtime/text_functions.h"

int16_t CentreColumn(const Text& text) {
    return static_cast<int16_t>(41 - TextLength(text) / 2);
}

void PrintAscii(const char* text) { PrintText(text); }
