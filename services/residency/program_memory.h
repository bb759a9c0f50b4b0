// The program's DOS memory block: the one that starts at its PSP, which the
// resident arrangement owns once the program sleeps.
#pragma once

#include <stdint.h>

int32_t ResizeProgramMemory(int32_t change);
