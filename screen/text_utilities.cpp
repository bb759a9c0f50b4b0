// A printing helper for the 80-column text screen.
#include "screen/text_utilities.h"

#include "services/console/console.h"

void PrintAscii(const char* text) { PrintText(text); }
