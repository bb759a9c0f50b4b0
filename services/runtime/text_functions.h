// The text functions: slices, repeats, character codes and upper-casing.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

Text TextLeft(const Text& text, int16_t n);
Text Spaces(int32_t n);
Text RepeatChar(int16_t n, int16_t code);
int16_t CharCodeOrMinusOne(const Text& text);
// a-z to A-Z and the code page's accented lower-case letters to theirs.
Text UpperCase(const Text& text);
// a-z to A-Z only, as DOS paths and drive letters want it.
uint8_t UpperAscii(uint8_t c);
