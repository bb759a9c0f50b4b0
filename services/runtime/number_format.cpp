// Number masks: a value formatted through "#", "," and "." positions, from
// the exact decimal expansion of the double, so that no rounding of the
// run-time's own conversion shows.
#include "services/runtime/number_format.h"

namespace {

// Exact decimal expansion of a double: the significand times a power of two,
// held as a big integer in base 10000 so that every step is 32-bit arithmetic
// (the real-mode build has no 64-bit division).

constexpr uint32_t LIMB_BASE = 10000;
// 2^1024 has 309 digits and 2^53 * 5^1074 has 767: room for either.
constexpr int16_t MAX_LIMBS = 200;
constexpr int16_t SIGNIFICANT_DIGITS = 18;

struct DecimalExpansion {
    uint16_t limbs[MAX_LIMBS] = {};  // least significant first, the top one not 0
    int16_t limbCount = 0;
};

DecimalExpansion expansion;

void ExpansionMultiplyAdd(uint32_t factor, uint32_t addend) {
    uint32_t carry = addend;
    for (int16_t i = 0; i < expansion.limbCount; ++i) {
        uint32_t x = expansion.limbs[i] * factor + carry;
        expansion.limbs[i] = static_cast<uint16_t>(x % LIMB_BASE);
        carry = x / LIMB_BASE;
    }
    while (carry != 0 && expansion.limbCount < MAX_LIMBS) {
        expansion.limbs[expansion.limbCount++] = static_cast<uint16_t>(carry % LIMB_BASE);
        carry /= LIMB_BASE;
    }
}

void ExpansionMultiplyByPower(uint32_t base, uint32_t largestStep, int16_t stepExponent, int16_t exponent) {
    while (exponent >= stepExponent) {
        ExpansionMultiplyAdd(largestStep, 0);
        exponent = static_cast<int16_t>(exponent - stepExponent);
    }
    uint32_t rest = 1;
    for (int16_t i = 0; i < exponent; ++i) rest *= base;
    if (rest != 1) ExpansionMultiplyAdd(rest, 0);
}

int16_t TopLimbDigits() {
    uint16_t top = expansion.limbs[expansion.limbCount - 1];
    return top >= 1000 ? 4 : top >= 100 ? 3 : top >= 10 ? 2 : 1;
}

int16_t ExpansionDigitCount() { return static_cast<int16_t>(4 * (expansion.limbCount - 1) + TopLimbDigits()); }

// Digit `index` of the expansion, 0 being the most significant.
uint8_t ExpansionDigit(int16_t index) {
    int16_t fromRight = static_cast<int16_t>(ExpansionDigitCount() - 1 - index);
    uint16_t limb = expansion.limbs[fromRight / 4];
    for (int16_t i = 0; i < fromRight % 4; ++i) limb /= 10;
    return static_cast<uint8_t>(limb % 10);
}

// A value as decimal digits: digits[0..count) (no leading zeros; count 0 is
// zero) with `fractionDigits` of them after the point (negative: that many
// zeros follow the digits).
struct RoundedDecimal {
    uint8_t digits[SIGNIFICANT_DIGITS + 1] = {};
    int16_t count = 0;
    int16_t fractionDigits = 0;
};

// Adds one unit in the last place. From all nines the result is 1 and zeros,
// kept at the same number of digits by moving the point.
void IncrementLastDigit(RoundedDecimal& number) {
    for (int16_t i = static_cast<int16_t>(number.count - 1); i >= 0; --i) {
        if (number.digits[i] < 9) {
            ++number.digits[i];
            return;
        }
        number.digits[i] = 0;
    }
    number.digits[0] = 1;
    for (int16_t i = 1; i < number.count; ++i) number.digits[i] = 0;
    if (number.count == 0) number.count = 1;
    else --number.fractionDigits;
}

// Keeps `keep` digits of the number (0 <= keep <= count), halves away from zero.
void RoundToDigits(RoundedDecimal& number, int16_t keep, uint8_t firstDropped) {
    number.fractionDigits -= number.count - keep;
    number.count = keep;
    if (firstDropped >= 5) IncrementLastDigit(number);
}

// |value| to 18 significant digits, halves away from zero.
void SignificantDecimal(uint32_t high, uint32_t low, RoundedDecimal& number) {
    int16_t biasedExponent = static_cast<int16_t>((high >> 20) & 0x7FF);
    uint32_t significandHigh = high & 0xFFFFF;
    if (biasedExponent != 0) significandHigh |= 0x100000;
    int16_t exponent = static_cast<int16_t>((biasedExponent != 0 ? biasedExponent : 1) - 1075);
    number.count = 0;
    number.fractionDigits = 0;
    if (significandHigh == 0 && low == 0) return;
    // Trailing zero bits only lengthen the expansion.
    while ((low & 1) == 0 && exponent < 0) {
        low = (low >> 1) | (significandHigh << 31);
        significandHigh >>= 1;
        ++exponent;
    }
    expansion.limbCount = 0;
    ExpansionMultiplyAdd(1, significandHigh);
    ExpansionMultiplyAdd(65536, low >> 16);
    ExpansionMultiplyAdd(65536, low & 0xFFFF);
    if (exponent >= 0) {
        ExpansionMultiplyByPower(2, 65536, 16, exponent);
    } else {
        // m * 2^-k = m * 5^k / 10^k
        ExpansionMultiplyByPower(5, 78125, 7, static_cast<int16_t>(-exponent));
    }
    int16_t digitCount = ExpansionDigitCount();
    int16_t kept = digitCount < SIGNIFICANT_DIGITS ? digitCount : SIGNIFICANT_DIGITS;
    for (int16_t i = 0; i < kept; ++i) number.digits[i] = ExpansionDigit(i);
    number.count = kept;
    number.fractionDigits = (exponent < 0 ? -exponent : 0) - (digitCount - kept);
    if (kept < digitCount && ExpansionDigit(kept) >= 5) IncrementLastDigit(number);
}

void RoundToFraction(RoundedDecimal& number, int16_t fraction) {
    if (number.fractionDigits <= fraction) return;
    int16_t drop = static_cast<int16_t>(number.fractionDigits - fraction);
    if (drop > number.count) {
        number.count = 0;
        number.fractionDigits = fraction;
        return;
    }
    int16_t keep = static_cast<int16_t>(number.count - drop);
    RoundToDigits(number, keep, number.digits[keep]);
    if (number.count == 0) number.fractionDigits = fraction;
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

Text FormatNumber(const Text& mask, double value) {
    NumberMask shape = ReadMask(mask);
    uint64_t bits = __builtin_bit_cast(uint64_t, value);
    uint32_t low = static_cast<uint32_t>(bits);
    uint32_t high = static_cast<uint32_t>(bits >> 32);
    bool negative = (high & 0x80000000u) != 0;
    high &= 0x7FFFFFFFu;
    if ((high >> 20) == 0x7FF) return NotANumber(negative, (high & 0xFFFFF) == 0 && low == 0);

    RoundedDecimal number;
    SignificantDecimal(high, low, number);
    RoundToFraction(number, shape.fractionPositions);
    negative = negative && (high != 0 || low != 0);  // minus zero shows no sign

    // The rounding left no digit below the mask's last position.
    int16_t fraction = shape.fractionPositions;
    int16_t integerDigits = number.count > number.fractionDigits ? number.count - number.fractionDigits : 0;
    int16_t shownIntegerDigits = integerDigits;
    bool zeroBeforePoint = integerDigits == 0 && shape.integerPositions >= 1;
    if (zeroBeforePoint) shownIntegerDigits = 1;
    int16_t separators = shape.grouping && integerDigits > 0 ? (integerDigits - 1) / 3 : 0;
    int16_t needed = (negative ? 1 : 0) + shownIntegerDigits + separators;
    bool overflow = needed > shape.integerPositions;
    int16_t body = needed + (shape.hasPoint ? 1 + fraction : 0);
    int16_t field = shape.width + (overflow ? needed - shape.integerPositions : 0);
    int16_t padding = field > body ? field - body : 0;

    Text result = Text::Sized((overflow ? 1 : 0) + padding + body);
    uint8_t* out = result.Bytes();
    if (overflow) *out++ = '%';
    for (int16_t i = 0; i < padding; ++i) *out++ = ' ';
    if (negative) *out++ = '-';
    // The rounded number's digit at 10^power, 0 outside its digits.
    auto digitAt = [&](int16_t power) -> uint8_t {
        int16_t index = static_cast<int16_t>(number.count - 1 - number.fractionDigits - power);
        return static_cast<uint8_t>('0' + (index >= 0 && index < number.count ? number.digits[index] : 0));
    };
    if (zeroBeforePoint) *out++ = '0';
    for (int16_t power = static_cast<int16_t>(integerDigits - 1); power >= 0; --power) {
        if (power < integerDigits - 1 && shape.grouping && (power + 1) % 3 == 0) *out++ = ',';
        *out++ = digitAt(power);
    }
    if (shape.hasPoint) {
        *out++ = '.';
        for (int16_t power = -1; power >= -fraction; --power) *out++ = digitAt(power);
    }
    return result;
}
