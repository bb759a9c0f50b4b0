// A printing helper for the 80-column text screen.
#pragma once

// PrintText for the program's own fixed texts: the text is made here once
// instead of at every call.
void PrintAscii(const char* text);
