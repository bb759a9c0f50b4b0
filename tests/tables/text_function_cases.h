// The text functions of the console layer at their edges. `error` is the
// run-time error the call ends the program with, 0 when it returns; texts may
// hold any byte, so byte results that contain NUL carry their length.
// Shared by the host tests and the runner on the real machine.
#pragma once

#include <stdint.h>

struct TextCountCase {  // TextLeft and TextRight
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

inline constexpr TextCountCase TEXT_RIGHT_CASES[] = {
    {"abc", 2, "bc", 0},
    {"abc", 3, "abc", 0},
    {"abc", 5, "abc", 0},
    {"abc", 0, "", 0},
    {"", 1, "", 0},
    {"abc", -1, "", 5},
};

struct TextFromCase {
    const char* text;
    int16_t start;
    const char* expected;
    int16_t error;
};

inline constexpr TextFromCase TEXT_FROM_CASES[] = {
    {"ab", 1, "ab", 0},
    {"ab", 2, "b", 0},
    {"ab", 3, "", 0},
    {"ab", 100, "", 0},
    {"", 1, "", 0},
    {"ab", 0, "", 5},
    {"ab", -3, "", 5},
};

struct TextMidCase {
    const char* text;
    int16_t start;
    int16_t n;
    const char* expected;
    int16_t error;
};

inline constexpr TextMidCase TEXT_MID_CASES[] = {
    {"abc", 2, 10, "bc", 0},
    {"abc", 2, 1, "b", 0},
    {"abc", 1, 3, "abc", 0},
    {"abc", 1, 0, "", 0},
    {"abc", 3, 1, "c", 0},
    {"abc", 4, 1, "", 0},
    {"abc", 0, 1, "", 5},
    {"abc", 1, -1, "", 5},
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

struct RepeatTextCase {
    int16_t n;
    const char* character;
    const char* expected;
    int16_t error;
};

inline constexpr RepeatTextCase REPEAT_TEXT_CASES[] = {
    {3, "x", "xxx", 0},
    {3, "xyz", "xxx", 0},
    {0, "x", "", 0},
    {2, "\xCD", "\xCD\xCD", 0},
    {2, "", "", 5},
    {-1, "x", "", 5},
};

struct CharCodeCase {
    const char* text;
    int16_t code;            // CharCode
    int16_t codeOrMinusOne;  // CharCodeOrMinusOne
    int16_t error;           // of CharCode
};

inline constexpr CharCodeCase CHAR_CODE_CASES[] = {
    {"A", 65, 65, 0},
    {"ab", 97, 97, 0},
    {"\x80", 128, 128, 0},
    {"\xFF", 255, 255, 0},
    {"", 0, -1, 5},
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
