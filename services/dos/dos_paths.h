// Paths as DOS takes them: closed with a NUL, in a fixed buffer where they
// fit.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"
#include "services/runtime/text_functions.h"

// Where a path of `length` bytes and its NUL are put together for DOS: the
// caller's fixed buffer when they fit, else `spill`, made large enough. Most
// paths fit, which spares the text storage a take and a copy per DOS call.
struct PathRoom {
    uint8_t* bytes = nullptr;
    uint16_t roomBytes = 0;  // reachable through bytes, for NearToFar
};
PathRoom RoomForPath(uint8_t* fixed, uint16_t fixedBytes, int32_t length, Text& spill);
// The text with a NUL appended.
Text AsciizPath(const Text& path);
bool EndsWithDriveOrDirectory(const Text& text);
