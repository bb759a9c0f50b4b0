// Placement cases for CentreColumn, shared by the host tests and the runner
// on the real machine.
#pragma once

#include <stdint.h>

struct CentreColumnCase {
    const char* text;
    int16_t column;
};

inline constexpr CentreColumnCase CENTRE_COLUMN_CASES[] = {
    {"", 41},
    {"x", 41},
    {"xy", 40},
    {"<Esc> = Exit", 35},
    {"Hello World", 36},
    {"<Esc> = Exit   <U>=Un-Install", 27},
    // 79 characters: starts at column 2 and ends in column 80.
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789", 2},
    // 80 characters: the whole row.
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", 1},
};
