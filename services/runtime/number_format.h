// Number masks ("###,###,###", "##.#"): a value right-aligned in the mask's
// width, rounded half away from zero, "%" before a value that does not fit.
#pragma once

#include "services/runtime/text.h"

Text FormatNumber(const Text& mask, double value);

// `value` in plain decimal, "-" first when negative, at `into` (room for 11
// characters); the count written. Needs no text storage, so that the fatal
// error exit can use it too.
constexpr int16_t DECIMAL_CHARS = 11;
int16_t WriteDecimal(int32_t value, char* into);
