// Placement cases for CentreColumn and FitToWidth, shared by the host tests
// and the runner on the real machine.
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

struct FitToWidthCase {
    const char* text;
    int16_t width;
    const char* fitted;
};

inline constexpr FitToWidthCase FIT_TO_WIDTH_CASES[] = {
    {"abc", 5, "abc  "},
    {"abcdefg", 5, "abcde"},
    {"abcde", 5, "abcde"},
    {"abc", 0, ""},
    {"", 0, ""},
    {"", 3, "   "},
    {"C:\\UTIL\\BIN", 30, "C:\\UTIL\\BIN                   "},
    {"C:\\A_VERY_LONG\\DIRECTORY\\NAME\\BEYOND", 30, "C:\\A_VERY_LONG\\DIRECTORY\\NAME\\"},
};
