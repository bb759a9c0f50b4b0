// Paths as DOS takes them: upper-cased in a-z only (DOS paths must not be
// touched in the code page's upper half), closed with a NUL, wildcards found.
#pragma once

#include <stdint.h>

#include "services/text.h"

uint8_t UpperAscii(uint8_t c);
// The bytes of `text` at `into` with a-z upper-cased; -1 when a wildcard was
// among them.
int16_t CopyUpperAscii(uint8_t* into, const Text& text);
// The text with a NUL appended.
Text AsciizPath(const Text& path);
int16_t HasWildcards(const Text& text);
int16_t EndsWithDriveOrDirectory(const Text& text);
