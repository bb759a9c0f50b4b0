// Paths as DOS takes them.
#include "services/dos_paths.h"

int16_t CopyUpperAscii(uint8_t* into, const Text& text) {
    // Held apart from `text`: a store through `into` could otherwise be taken
    // for one into the text's own fields, which would then be read anew.
    const uint8_t* from = text.Bytes();
    const uint8_t* end = from + text.Length();
    int16_t wildcards = 0;
    while (from != end) {
        uint8_t c = *from++;
        if (c >= 'a') {
            if (c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
        } else if (c <= '?' && (c == '*' || c == '?')) {
            wildcards = -1;
        }
        *into++ = c;
    }
    return wildcards;
}

PathRoom RoomForPath(uint8_t* fixed, uint16_t fixedBytes, int32_t length, Text& spill) {
    if (length < fixedBytes) return PathRoom{.bytes = fixed, .roomBytes = fixedBytes};
    spill = Text::Sized(length + 1);
    return PathRoom{.bytes = spill.Bytes(), .roomBytes = static_cast<uint16_t>(spill.Length())};
}

Text AsciizPath(const Text& path) { return path + '\0'; }

int16_t EndsWithDriveOrDirectory(const Text& text) {
    if (text.IsEmpty()) return 0;
    uint8_t last = text.At(static_cast<int16_t>(text.Length() - 1));
    return (last == ':' || last == '\\') ? -1 : 0;
}
