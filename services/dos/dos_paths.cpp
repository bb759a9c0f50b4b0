// Paths as DOS takes them.
#include "services/dos/dos_paths.h"

PathRoom RoomForPath(uint8_t* fixed, uint16_t fixedBytes, int32_t length, Text& spill) {
    if (length < fixedBytes) return PathRoom{.bytes = fixed, .roomBytes = fixedBytes};
    spill = Text::Sized(length + 1);
    return PathRoom{.bytes = spill.Bytes(), .roomBytes = static_cast<uint16_t>(spill.Length())};
}

Text AsciizPath(const Text& path) { return path + '\0'; }

bool EndsWithDriveOrDirectory(const Text& text) {
    if (text.IsEmpty()) return false;
    uint8_t last = text.At(static_cast<int16_t>(text.Length() - 1));
    return last == ':' || last == '\\';
}
