// The fatal run-time error exit: "Error N" on a new line in colour 07h, then
// the end of the program.
// The numbers are the program's run-time error numbers.
#pragma once

#include <stdint.h>

constexpr int16_t ERROR_ILLEGAL_ARGUMENT = 5;     // argument out of range, missing state
constexpr int16_t ERROR_OVERFLOW = 6;             // value too large for its place
constexpr int16_t ERROR_OUT_OF_MEMORY = 7;
constexpr int16_t ERROR_OUT_OF_TEXT_STORAGE = 14;
constexpr int16_t ERROR_TEXT_TOO_LONG = 15;
constexpr int16_t ERROR_OUT_OF_PAPER = 27;
constexpr int16_t ERROR_BAD_FILE_MODE = 51;
constexpr int16_t ERROR_FILE_NOT_FOUND = 53;
constexpr int16_t ERROR_DEVICE_FAULT = 57;
constexpr int16_t ERROR_DISK_FULL = 61;
constexpr int16_t ERROR_BAD_FILE_NAME = 64;
constexpr int16_t ERROR_TOO_MANY_FILES = 67;
constexpr int16_t ERROR_DEVICE_UNAVAILABLE = 68;
constexpr int16_t ERROR_PERMISSION_DENIED = 70;
constexpr int16_t ERROR_DISK_NOT_READY = 71;
constexpr int16_t ERROR_DISK_MEDIA = 72;
constexpr int16_t ERROR_RENAME_ACROSS_DISKS = 74;
constexpr int16_t ERROR_PATH_ACCESS = 75;
constexpr int16_t ERROR_PATH_NOT_FOUND = 76;
constexpr int16_t ERROR_MEMORY_DAMAGED = 241;

[[noreturn]] void FatalError(int16_t number);
// The end at an argument out of range, the check most operations make.
[[noreturn]] inline void IllegalArgument() { FatalError(ERROR_ILLEGAL_ARGUMENT); }
