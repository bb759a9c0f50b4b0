// Number masks ("###,###,###", "##.#"): a value right-aligned in the mask's
// width, rounded half away from zero, "%" before a value that does not fit.
#pragma once

#include "services/text.h"

Text FormatNumber(const Text& mask, double value);
