// The text functions over Text values: slices, repeats, character codes and
// the code page's upper-casing.
#include "services/runtime/text_functions.h"

#include <string.h>

#include "services/runtime/fatal_error.h"

namespace {

int16_t Smaller(int16_t a, int16_t b) { return a < b ? a : b; }

Text Slice(const Text& text, int16_t from, int16_t count) {
    if (from >= text.Length() || count <= 0) return Text();
    count = Smaller(count, static_cast<int16_t>(text.Length() - from));
    return Text(text.Bytes() + from, count);
}

void CheckCode(int16_t code) {
    if (code < 0 || code > 255) IllegalArgument();
}

}  // namespace

Text TextLeft(const Text& text, int16_t n) {
    if (n < 0) IllegalArgument();
    return Slice(text, 0, n);
}

Text Spaces(int32_t n) {
    if (n < 0 || n > MAX_TEXT_BYTES) FatalError(ERROR_TEXT_TOO_LONG);
    return RepeatChar(static_cast<int16_t>(n), ' ');
}

Text RepeatChar(int16_t n, int16_t code) {
    if (n < 0) IllegalArgument();
    CheckCode(code);
    Text copies = Text::Sized(n);
    if (n > 0) memset(copies.Bytes(), code, static_cast<size_t>(n));
    return copies;
}

int16_t CharCodeOrMinusOne(const Text& text) { return text.IsEmpty() ? -1 : text.At(0); }

namespace {

// The code page's accented lower-case letters, and their capitals in turn.
constexpr uint8_t ACCENTED_LOWER[] = {0x84, 0x94, 0x81, 0x82, 0xA4, 0x86, 0x87};
constexpr uint8_t ACCENTED_UPPER[] = {0x8E, 0x99, 0x9A, 0x90, 0xA5, 0x8F, 0x80};

}  // namespace

Text UpperCase(const Text& text) {
    Text upper = text;
    uint8_t* bytes = upper.Bytes();
    for (int16_t i = 0; i < upper.Length(); ++i) {
        bytes[i] = UpperAscii(bytes[i]);
        for (int16_t k = 0; k < static_cast<int16_t>(sizeof ACCENTED_LOWER); ++k) {
            if (bytes[i] == ACCENTED_LOWER[k]) bytes[i] = ACCENTED_UPPER[k];
        }
    }
    return upper;
}

uint8_t UpperAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }
