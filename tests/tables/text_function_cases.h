// The text functions of the console layer at their edges. `error` is the
// run-time error the call ends the program with, 0 when it returns; texts may
// hold any byte, so byte results that contain NUL carry their length.
// Shared by the host tests and the runner on the real machine.
#pragma once

#include <stdint.h>

struct TextCountCase {  // TextLeft
    const char* text;
    int16_t n;
    const char* expected;
    int16_t error;
};

inline constexpr TextCountCase TEXT_LEFT_CASES[] = {
    {"ab", 5, "ab", 0},
    {"ab", 2, "ab", 0},
    {"ab", 1, "a", 0},
    {"ab", 0, "", 0},
    {"", 3, "", 0},
    {"ab", -1, "", 5},
};

struct SpacesCase {
    int32_t n;
    int32_t length;  // of the result, all blanks
    int16_t error;
};

inline constexpr SpacesCase SPACES_CASES[] = {
    {0, 0, 0},
    {1, 1, 0},
    {80, 80, 0},
    {1000, 1000, 0},
    {-1, 0, 15},
    {32751, 0, 15},
    {100000, 0, 15},
};

struct RepeatCodeCase {
    int16_t n;
    int16_t code;
    int16_t length;  // of the result, every byte `code`
    int16_t error;
};

inline constexpr RepeatCodeCase REPEAT_CODE_CASES[] = {
    {3, 65, 3, 0},
    {0, 65, 0, 0},
    {2, 0, 2, 0},
    {4, 255, 4, 0},
    {80, 196, 80, 0},
    {-1, 65, 0, 5},
    {1, 256, 0, 5},
    {1, -1, 0, 5},
};

struct CharCodeCase {
    const char* text;
    int16_t codeOrMinusOne;  // CharCodeOrMinusOne
};

inline constexpr CharCodeCase CHAR_CODE_CASES[] = {
    {"A", 65},
    {"ab", 97},
    {"\x80", 128},
    {"\xFF", 255},
    {"", -1},
};

struct UpperCaseCase {
    const char* text;
    const char* expected;
};

inline constexpr UpperCaseCase UPPER_CASE_CASES[] = {
    {"", ""},
    {"\x84" "bc/\x82", "\x8E" "BC/\x90"},
    {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"ABC xyz /R", "ABC XYZ /R"},
    {"0123456789 !@[`{~\x7F", "0123456789 !@[`{~\x7F"},
    {"\x84\x94\x81\x82\xA4\x86\x87", "\x8E\x99\x9A\x90\xA5\x8F\x80"},
    // Already upper case, and the letters without a pair, stay as they are.
    {"\x8E\x99\x9A\x90\xA5\x8F\x80", "\x8E\x99\x9A\x90\xA5\x8F\x80"},
    {"\x83\x85\x88\x89\x8A\x8B\x8C\x8D\x91\x93\x95\x96\x97\x98\xA0\xA1\xA2\xA3\xE1",
     "\x83\x85\x88\x89\x8A\x8B\x8C\x8D\x91\x93\x95\x96\x97\x98\xA0\xA1\xA2\xA3\xE1"},
};
