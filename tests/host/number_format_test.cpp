// Number masks from the shared table of cases, and the plain decimal.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "services/runtime/number_format.h"
#include "services/runtime/text.h"
#include "tests/host/test_support.h"
#include "tests/tables/format_number_cases.h"

namespace {

using test_support::Str;

// Checks number output as text, both through a mask and as a plain decimal. FormatNumber returns a
// text that is compared as a string, while WriteDecimal fills the caller's buffer and returns a
// count, so its result is cut to that count first. Infinities and NaN have their own test.
TEST(FormatNumber, GivesTheResultOfEveryCase) {
    for (const FormatNumberCase& c : FORMAT_NUMBER_CASES) {
        EXPECT_EQ(Str(FormatNumber(c.mask, c.value)), c.expected) << '"' << c.mask << "\" " << c.value;
    }
}

TEST(FormatNumber, LeavesTheTextStorageAsItWas) {
    uint16_t before = TextStorageFreeBytes();
    // Each result is dropped at once, so a text that kept its storage would lower the free count.
    for (const FormatNumberCase& c : FORMAT_NUMBER_CASES) FormatNumber(c.mask, c.value);
    EXPECT_EQ(TextStorageFreeBytes(), before);
}

TEST(WriteDecimal, WritesThePlainDecimalAndCountsIt) {
    struct Case {
        int32_t value;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {-1, "-1"}, {-10, "-10"},
        {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"},
    };
    for (const Case& c : cases) {
        // Zero-filled with one byte to spare, so that a character written just past the count
        // shows up.
        char into[DECIMAL_CHARS + 1] = {};
        int16_t count = WriteDecimal(c.value, into);
        EXPECT_EQ(std::string(into, static_cast<size_t>(count)), c.expected) << c.value;
        EXPECT_EQ(into[count], '\0') << c.value;  // nothing written past the count
    }
}

TEST(FormatNumber, ShowsValuesThatAreNoNumbersAsOverflow) {
    // The mask has room for three characters, yet the % and the minus sign are added in front of
    // the word.
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Str(FormatNumber("###", infinity)), "%INF");
    EXPECT_EQ(Str(FormatNumber("###", -infinity)), "%-INF");
    EXPECT_EQ(Str(FormatNumber("###", std::numeric_limits<double>::quiet_NaN())), "%NAN");
}

}  // namespace
