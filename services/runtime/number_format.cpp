// Number masks: a value formatted through "#", "," and "." positions, from
// the exact decimal expansion of the double, so that no rounding of the
// run-time's own conversion shows.
#include "services/runtime/number_format.h"

#include <string.h>

#include "services/runtime/text_functions.h"

namespace {

// Exact decimal expansion of a double: the significand times a power of two,
// as decimal digits, two to a byte (base 100), so that every step is 32-bit
// arithmetic (the real-mode build has no 64-bit division).

// 2^1024 has 309 digits and 2^53 * 5^1074 has 767: room for either and a
// carry out of the rounding.
constexpr int16_t EXPANSION_BYTES = 384;
constexpr int16_t EXPANSION_DIGITS = 2 * EXPANSION_BYTES;
constexpr int16_t SIGNIFICANT_DIGITS = 18;

uint8_t expansion[EXPANSION_BYTES];  // least significant first
int16_t expansionBytes = 0;          // in use: every byte above is 0

// From byte `from` up, as far as the bytes in use and the carry go; a carry
// out of the room is lost, which only a value too large for it would make.
void ExpansionMultiplyAdd(uint32_t factor, uint32_t addend, int16_t from = 0) {
    int16_t i = from;
    for (; i < EXPANSION_BYTES && (i < expansionBytes || addend != 0); ++i) {
        uint32_t x = expansion[i] * factor + addend;
        expansion[i] = static_cast<uint8_t>(x % 100);
        addend = x / 100;
    }
    if (i > expansionBytes) expansionBytes = i;
}

// A factor stays small enough that a byte's product and carry fit 32 bits.
void ExpansionMultiplyByPower(uint32_t base, int16_t exponent) {
    while (exponent > 0) {
        uint32_t factor = 1;
        for (; exponent > 0 && factor < (1u << 22); --exponent) factor *= base;
        ExpansionMultiplyAdd(factor, 0);
    }
}

// Digit `index` of the expansion, 0 being the units; 0 outside the room.
uint8_t ExpansionDigit(int16_t index) {
    if (index < 0 || index >= EXPANSION_DIGITS) return 0;
    uint8_t pair = expansion[index / 2];
    return static_cast<uint8_t>((index & 1 ? pair / 10 : pair) % 10);
}

// Digits up to the most significant one that is not 0.
int16_t ExpansionDigitCount() {
    int16_t count = static_cast<int16_t>(2 * expansionBytes);
    while (count > 0 && ExpansionDigit(static_cast<int16_t>(count - 1)) == 0) --count;
    return count;
}

// Drops the digits below `keep`, halves away from zero.
void RoundBelow(int16_t keep) {
    if (keep <= 0) return;
    bool up = ExpansionDigit(static_cast<int16_t>(keep - 1)) >= 5;
    if (keep > EXPANSION_DIGITS) keep = EXPANSION_DIGITS;
    int16_t byte = static_cast<int16_t>(keep / 2);
    memset(expansion, 0, static_cast<size_t>(byte));
    if (keep & 1) expansion[byte] = static_cast<uint8_t>(expansion[byte] / 10 * 10);
    if (up) ExpansionMultiplyAdd(1, keep & 1 ? 10 : 1, byte);
}

// |value| = high:low without its sign, as the expansion; the count of its
// digits after the point.
int16_t ExpandDecimal(uint32_t high, uint32_t low) {
    int16_t biasedExponent = static_cast<int16_t>(high >> 20);
    uint32_t significandHigh = high & 0xFFFFF;
    if (biasedExponent != 0) significandHigh |= 0x100000;
    int16_t exponent = static_cast<int16_t>((biasedExponent != 0 ? biasedExponent : 1) - 1075);
    memset(expansion, 0, sizeof expansion);
    expansionBytes = 0;
    ExpansionMultiplyAdd(1, significandHigh);
    ExpansionMultiplyAdd(65536, low >> 16);
    ExpansionMultiplyAdd(65536, low & 0xFFFF);
    if (exponent >= 0) {
        ExpansionMultiplyByPower(2, exponent);
        return 0;
    }
    // m * 2^-k = m * 5^k / 10^k
    ExpansionMultiplyByPower(5, static_cast<int16_t>(-exponent));
    return static_cast<int16_t>(-exponent);
}

struct NumberMask {
    int16_t width = 0;
    int16_t integerPositions = 0;
    int16_t fractionPositions = 0;
    bool hasPoint = false;
    bool grouping = false;
};

NumberMask ReadMask(const Text& mask) {
    NumberMask shape;
    shape.width = mask.Length();
    for (int16_t i = 0; i < mask.Length(); ++i) {
        uint8_t c = mask.At(i);
        if (!shape.hasPoint) {
            if (c == '#' || c == ',') ++shape.integerPositions;
            if (c == ',') shape.grouping = true;
            if (c == '.') shape.hasPoint = true;
        } else if (c == '#') {
            ++shape.fractionPositions;
        }
    }
    return shape;
}

Text NotANumber(bool negative, bool infinite) {
    const char* word = infinite ? (negative ? "%-INF" : "%INF") : "%NAN";
    return Text(word);
}

}  // namespace

int16_t WriteDecimal(int32_t value, char* into) {
    uint32_t magnitude = value < 0 ? static_cast<uint32_t>(-(value + 1)) + 1u : static_cast<uint32_t>(value);
    int16_t written = 0;
    if (value < 0) into[written++] = '-';
    for (uint32_t rest = magnitude; rest >= 10; rest /= 10) ++written;
    // The digits from the last one back.
    int16_t at = ++written;
    do {
        into[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    return written;
}

namespace {

// A finite value, its sign apart, through the mask.
Text FormatFinite(const NumberMask& shape, uint32_t high, uint32_t low, bool negative) {
    // To 18 significant digits, then to the mask's last position.
    int16_t fraction = shape.fractionPositions;
    int16_t point = ExpandDecimal(high, low);
    RoundBelow(static_cast<int16_t>(ExpansionDigitCount() - SIGNIFICANT_DIGITS));
    RoundBelow(static_cast<int16_t>(point - fraction));

    // A 0 stands before the point when the mask has room for it.
    int16_t integerDigits = static_cast<int16_t>(ExpansionDigitCount() - point);
    if (integerDigits < 0) integerDigits = 0;
    if (integerDigits == 0 && shape.integerPositions >= 1) integerDigits = 1;
    int16_t separators = shape.grouping ? (integerDigits - 1) / 3 : 0;
    int16_t needed = (negative ? 1 : 0) + integerDigits + separators;
    int16_t overflow = needed > shape.integerPositions ? needed - shape.integerPositions : 0;

    // Blanks, then from the right: the fraction, the point, the integer
    // digits, the sign.
    Text result = Spaces(shape.width + overflow + (overflow > 0 ? 1 : 0));
    if (overflow > 0) result.Bytes()[0] = '%';
    uint8_t* out = result.Bytes() + result.Length();
    for (int16_t power = static_cast<int16_t>(-fraction);; ++power) {
        if (power == 0 && shape.hasPoint) *--out = '.';
        if (power >= integerDigits) break;
        if (shape.grouping && power > 0 && power % 3 == 0) *--out = ',';
        *--out = static_cast<uint8_t>('0' + ExpansionDigit(static_cast<int16_t>(point + power)));
    }
    if (negative) *--out = '-';
    return result;
}

}  // namespace

Text FormatNumber(const Text& mask, double value) {
    uint64_t bits = __builtin_bit_cast(uint64_t, value);
    uint32_t low = static_cast<uint32_t>(bits);
    uint32_t high = static_cast<uint32_t>(bits >> 32);
    bool negative = (high & 0x80000000u) != 0;
    high &= 0x7FFFFFFFu;
    if ((high >> 20) == 0x7FF) return NotANumber(negative, (high & 0xFFFFF) == 0 && low == 0);
    // Minus zero shows no sign.
    return FormatFinite(ReadMask(mask), high, low, negative && (high != 0 || low != 0));
}
