// Number masks: the results the report screens depend on, and the edges of
// the rounding and overflow rules. Shared by the host tests and the runner on
// the real machine.
#pragma once

#include <stdint.h>

struct FormatNumberCase {
    const char* mask;
    double value;
    const char* expected;
};

inline constexpr FormatNumberCase FORMAT_NUMBER_CASES[] = {
    // The masks of the report window and their worked results.
    {"##", 5, " 5"},
    {"##", 0, " 0"},
    {"###", 1, "  1"},
    {"####", 1993, "1993"},
    {"##.#", 5.27, " 5.3"},
    {"##.#", 45, "45.0"},
    {"##.#", 0.5, " 0.5"},
    {"##.#", 100, "%100.0"},
    {"#.#", 3.3, "3.3"},
    {"#.#", 10, "%10.0"},
    {"###,###,###", 0, "          0"},
    {"###,###,###", 21309440, " 21,309,440"},
    {"###,###,###", 999999999, "999,999,999"},
    {"###,###,###", 1234567890, "%1,234,567,890"},
    {"###", -5, " -5"},
    {"##", -10, "%-10"},

    // Rounding happens on 18 significant digits, halves away from zero.
    {"##.#", 45.67f, "45.7"},  // single precision: 45.6699981...
    {"##.#", 0.05, " 0.1"},
    {"#", 2.5, "3"},
    {"##", -2.5, "-3"},
    {"#.#", 0.25, "0.3"},
    {"#.#", 1.45, "1.4"},  // the double lies below 1.45
    {"#.#", 0.15, "0.1"},
    {"#.##", 2.675, "2.67"},
    {"#.######", 0.1, "0.100000"},
    {"#.##################", 0.1, "0.100000000000000006"},
    {"#", 18446744073709551616.0, "%18446744073709551600"},
    {"#", 123456789012345678901.0, "%123456789012345684000"},
    {"#.#", 1e-300, "0.0"},
    {"#", 5e-324, "0"},

    // Signs: a value that rounds to zero keeps its sign; minus zero has none.
    {"##.#", -0.04, "-0.0"},
    {"##.#", -0.0, " 0.0"},
    {"#.#", -0.5, "%-0.5"},
    {"###,###,###", -1234567, " -1,234,567"},
    {"###,###,###", -999999999, "%-999,999,999"},
    {"###,###,###", -2147483648.0, "%-2,147,483,648"},

    // A carry out of the rounding can overflow the field.
    {"###.#", 999.96, "%1000.0"},
    {"#.#", 9.96, "%10.0"},
    {".#", 0.96, "%1.0"},

    // No integer positions: no 0 before the point.
    {".#", 0.04, ".0"},
    {".##", 0.5, ".50"},

    // Grouping and other shapes of mask.
    {"#,###", 1000, "1,000"},
    {"#,###", 100, "  100"},
    {"#,###.##", 1234.5, "1,234.50"},
    {"###,###,###", 2147483647, "%2,147,483,647"},
    {"##.", 12.5, "13."},
    {"#", 1e20, "%100000000000000000000"},
    {"", 0, ""},
    {"", 5, "%5"},
};
