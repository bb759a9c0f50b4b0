// The text functions, from the shared tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "services/runtime/text.h"
#include "services/runtime/text_functions.h"
#include "tests/host/test_support.h"
#include "tests/tables/text_function_cases.h"

namespace {

using test_support::EndsWithError;
using test_support::Str;

TEST(TextLeft, TakesTheFirstCharacters) {
    for (const TextCountCase& c : TEXT_LEFT_CASES) {
        if (c.error != 0) {
            EXPECT_TRUE(EndsWithError(c.error, [&] { TextLeft(c.text, c.n); })) << '"' << c.text << "\" " << c.n;
        } else {
            EXPECT_EQ(Str(TextLeft(c.text, c.n)), c.expected) << '"' << c.text << "\" " << c.n;
        }
    }
}

TEST(Spaces, GivesNBlanks) {
    for (const SpacesCase& c : SPACES_CASES) {
        if (c.error != 0) {
            EXPECT_TRUE(EndsWithError(c.error, [&] { Spaces(c.n); })) << c.n;
        } else {
            EXPECT_EQ(Str(Spaces(c.n)), std::string(static_cast<size_t>(c.length), ' ')) << c.n;
        }
    }
}

TEST(RepeatChar, RepeatsACode) {
    for (const RepeatCodeCase& c : REPEAT_CODE_CASES) {
        if (c.error != 0) {
            EXPECT_TRUE(EndsWithError(c.error, [&] { RepeatChar(c.n, c.code); })) << c.n << ' ' << c.code;
        } else {
            EXPECT_EQ(Str(RepeatChar(c.n, c.code)), std::string(static_cast<size_t>(c.length), static_cast<char>(c.code)))
                << c.n << ' ' << c.code;
        }
    }
}

TEST(CharCodeOrMinusOne, GivesTheCodeOfTheFirstCharacter) {
    for (const CharCodeCase& c : CHAR_CODE_CASES) {
        EXPECT_EQ(CharCodeOrMinusOne(c.text), c.codeOrMinusOne) << '"' << c.text << '"';
    }
}

TEST(CharCodeOrMinusOne, ReadsANulCharacter) {
    EXPECT_EQ(CharCodeOrMinusOne(RepeatChar(1, 0)), 0);
}

TEST(UpperCase, ChangesTheLettersWithAnUpperCasePartner) {
    for (const UpperCaseCase& c : UPPER_CASE_CASES) {
        Text text(c.text);
        EXPECT_EQ(Str(UpperCase(text)), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(Str(text), c.text);
    }
}

TEST(UpperCase, LeavesEveryOtherCodeAlone) {
    const uint8_t pairs[][2] = {{0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x82, 0x90},
                                {0xA4, 0xA5}, {0x86, 0x8F}, {0x87, 0x80}};
    for (int code = 0; code < 256; ++code) {
        uint8_t expected = static_cast<uint8_t>(code);
        if (code >= 'a' && code <= 'z') expected = static_cast<uint8_t>(code - 32);
        for (const auto& pair : pairs) {
            if (code == pair[0]) expected = pair[1];
        }
        Text upper = UpperCase(RepeatChar(1, static_cast<int16_t>(code)));
        ASSERT_EQ(upper.Length(), 1);
        EXPECT_EQ(upper.At(0), expected) << "code " << code;
    }
}

}  // namespace
