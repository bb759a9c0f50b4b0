// The process's data on the simulated PC: the command tail, the environment
// and the date.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "services/dos/dos_process.h"
#include "services/runtime/text.h"
#include "tests/host/test_support.h"

namespace {

using test_support::RunWithServices;
using test_support::Str;

// ---------------------------------------------------------------------------
// Command tail and environment

struct TailCase {
    // What the simulated PC holds after the program name, blanks included.
    const char* tail;
    const char* expected;
};

const TailCase TAIL_CASES[] = {
    {"   /r ", "/r "},
    {" /R", "/R"},
    {"", ""},
    {"    ", ""},
    {"\t/R", "\t/R"},  // only code 32 is a leading blank
    {" a  b  ", "a  b  "},
};

// Inner and trailing blanks must survive: " a  b  " loses its one leading blank and comes back as
// "a  b  ".
TEST(CommandTail, DropsLeadingBlanksOnly) {
    for (const TailCase& c : TAIL_CASES) {
        SimReset();
        SimSetCommandTail(c.tail);
        // Starts as a text no row expects, so the rows expecting "" fail if the run never assigns
        // it.
        std::string tail = "unset";
        RunWithServices([&] { tail = Str(CommandTail()); });
        EXPECT_EQ(tail, c.expected) << "tail \"" << c.tail << "\"";
    }
}

// The entries are in search order, so a row can place a near miss or a duplicate ahead of the
// match.
struct EnvironmentCase {
    std::vector<std::string> entries;
    // The key is the part before the first '=' or blank: "PATH rest" looks for PATH, while "=TEMP"
    // has an empty key and finds nothing.
    const char* name;
    const char* expected;
};

const EnvironmentCase ENVIRONMENT_CASES[] = {
    {{"TEMP=C:\\TMP"}, "TEMP=", "C:\\TMP"},
    {{"TEMP=C:\\TMP"}, "TEMP", "C:\\TMP"},
    {{"temp=C:\\TMP"}, "TEMP=", ""},  // case-sensitive
    {{"TEMPDIR=X"}, "TEMP=", ""},
    {{"TEMPDIR=X", "TEMP=Y"}, "TEMP", "Y"},
    {{"TMP=A", "TEMP=B"}, "TMP=", "A"},
    {{"TEMP=A", "TEMP=B"}, "TEMP", "A"},  // the first match wins
    {{"TEMP"}, "TEMP", ""},               // entry ends right after the key
    {{"TEMP X"}, "TEMP", "X"},            // a blank ends the name as well
    {{"TEMP="}, "TEMP", ""},
    {{"PATH=C:\\;D:\\"}, "PATH rest", "C:\\;D:\\"},  // the key ends at the blank
    {{"TEMP=C:\\TMP"}, "", ""},
    {{"TEMP=C:\\TMP"}, "=TEMP", ""},
    {{"TEMP=C:\\TMP"}, "TEM", ""},
    {{}, "TEMP", ""},
};

// The entry's name must be as long as the key, so neither TEMPDIR for TEMP nor TEMP for TEM may
// match.
TEST(EnvironmentValue, MatchesTheKeyExactlyAndCaseSensitively) {
    for (const EnvironmentCase& c : ENVIRONMENT_CASES) {
        SimReset();
        SimSetEnvironment(c.entries);
        std::string value = "unset";
        RunWithServices([&] { value = Str(EnvironmentValue(c.name)); });
        EXPECT_EQ(value, c.expected) << "name \"" << c.name << "\"";
    }
}

// ---------------------------------------------------------------------------
// Date

struct DateCase {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    const char* expected;
};

// 1980 and 2107 are the two ends of a DOS date, which keeps the year as 0 to 127 counted from
// 1980; 5 January checks the leading zeros.
const DateCase DATE_CASES[] = {
    {2026, 12, 22, "12-22-2026"},
    {1999, 1, 5, "01-05-1999"},
    {1980, 1, 1, "01-01-1980"},
    {2107, 12, 31, "12-31-2107"},
};

TEST(DateText, MonthDayYear) {
    for (const DateCase& c : DATE_CASES) {
        SimReset();
        SimSetDate(c.year, c.month, c.day);
        std::string date;
        RunWithServices([&] { date = Str(DateText()); });
        EXPECT_EQ(date, c.expected);
    }
}

}  // namespace
