// The usage report and the maker line under the pop-up windows.
#pragma once

#include <stdint.h>

#include "disk/directory_walk.h"
#include "services/runtime/text.h"

void ShowUsageReport(const ScanTotals& totals, int16_t residentMode);
void ShowMakerLine(int16_t row);
Text FormatPercent(int64_t part, int64_t total);
