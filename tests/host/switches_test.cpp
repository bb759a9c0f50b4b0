// The command line's switches as a user types them at start-up: /R alone
// installs; the help, the removal and the tails refused write their lines to
// standard output and end with an errorlevel, no file made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lifecycle/program_state.h"
#include "lifecycle/start_up.h"
#include "lifecycle/switches.h"
#include "platform/sim/sim_pc.h"
#include "services/console/console.h"
#include "services/dos/dos_services.h"
#include "tests/host/test_support.h"

namespace {

using test_support::AmisNumberOf;
using test_support::CaseName;
using test_support::InstallAmisProgram;
using test_support::Str;
using test_support::TrimmedRow;

// The command tail, the environment and any resident copy have to be in place before this call,
// because StartUp acts on them at once. A refused tail comes back as SimEnd::Exited with its
// errorlevel.
SimRunResult RunStartUp() {
    return SimRun([] {
        StartServices();
        StartUp();
    });
}

// Drive C: with room, started in C:\WORK, C:\TEMP there for the image.
void BuildPc(const std::vector<std::string>& environment) {
    // Begins with a reset, so a test sets its command tail and redirection after this call.
    SimReset();
    SimAddDirectory("C:\\WORK");
    SimAddDirectory("C:\\TEMP");
    SimSetEnvironment(environment);
    SimSetCurrentDirectory("C:\\WORK");
}

// ---------------------------------------------------------------------------
// The command line

struct TailCase {
    const char* tail;  // as DOS passes it
    // The tail as the program keeps it: leading blanks dropped, letters in upper case, trailing
    // blanks kept. " /r   " becomes "/R   ".
    const char* commandTail;
    // -1 to install, 0 for an ordinary run.
    int16_t residentMode;
};

// None of these tails is refused. /K may stand on either side of /R, and "-R" or "R" without the
// slash is an ordinary word that does not install.
const TailCase TAIL_CASES[] = {
    {" /r", "/R", -1},
    {"    /R", "/R", -1},
    {"/R", "/R", -1},
    // FreeDOS passes the blanks typed after the switch.
    {" /R ", "/R ", -1},
    {" /r   ", "/R   ", -1},
    {" /R /K:CTRL+ALT+K", "/R /K:CTRL+ALT+K", -1},
    {" /k:alt+f12 /r", "/K:ALT+F12 /R", -1},
    {" -R", "-R", 0},
    {" R", "R", 0},
    {" X Y", "X Y", 0},
    {"", "", 0},
};

class CommandTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTest, OnlySlashRAloneInstalls) {
    const TailCase& c = GetParam();
    BuildPc({});
    SimSetCommandTail(c.tail);
    SimRunResult result = RunStartUp();
    // Even a tail that means nothing to the program, such as " X Y", lets start-up go on.
    EXPECT_EQ(result.end, SimEnd::Returned);
    EXPECT_EQ(Str(programState.commandTail), c.commandTail);
    EXPECT_EQ(programState.residentMode, c.residentMode);
}

INSTANTIATE_TEST_SUITE_P(Tails, CommandTailTest, ::testing::ValuesIn(TAIL_CASES));

// ---------------------------------------------------------------------------
// The help, the removal and the tails refused: lines on standard output,
// an errorlevel, and no file made.

struct SwitchCase {
    const char* name;
    const char* tail;
    int exitCode;
    // Given without line ends; the test adds CR and LF to each. For the help these are just its
    // first lines.
    std::vector<std::string> lines;  // what standard output starts with
    int copyAnswer = -1;             // a resident copy's answer to the removal request; -1: none resident
};

const std::vector<std::string> HELP_START = {
    "KELVORAN: a disk-space pop-up for DOS. It shows the total and free bytes of",
    "the disk and the bytes used by the current directory and by the whole tree",
};
const std::string USAGE = "Usage: KELVORAN [/R | /U | /? | /H]";
// Copies USAGE while the constants are being initialised, so it must stay below it, and both above
// the table that uses them.
const std::vector<std::string> ONE_AT_A_TIME = {"KELVORAN: one switch at a time, with nothing else on the line", USAGE};

// The rows also fix which complaint wins. An unknown switch comes before the others: " /X /?"
// names /X instead of giving help, and " /U /X" names it without removing the resident copy. /K
// without /R has its own message, even next to /U. Switches are quoted in upper case, however they
// were typed.
const SwitchCase SWITCH_CASES[] = {
    {"question_mark", " /?", 0, HELP_START},
    {"question_mark_and_blanks", " /?  ", 0, HELP_START},
    {"h", " /H", 0, HELP_START},
    {"lower_case_h_after_blanks", "   /h", 0, HELP_START},
    {"unknown", " /X", BAD_SWITCH_EXIT_CODE, {"KELVORAN: unknown switch /X", USAGE}},
    {"unknown_lower_case", " /q", BAD_SWITCH_EXIT_CODE, {"KELVORAN: unknown switch /Q", USAGE}},
    {"r_doubled", " /RR", BAD_SWITCH_EXIT_CODE, {"KELVORAN: unknown switch /RR", USAGE}},
    {"r_and_a_letter", " /RX", BAD_SWITCH_EXIT_CODE, {"KELVORAN: unknown switch /RX", USAGE}},
    {"mark_alone", " /", BAD_SWITCH_EXIT_CODE, {"KELVORAN: unknown switch /", USAGE}},
    {"unknown_after_a_word", " X /ZAP", BAD_SWITCH_EXIT_CODE, {"KELVORAN: unknown switch /ZAP", USAGE}},
    {"unknown_before_the_help", " /X /?", BAD_SWITCH_EXIT_CODE, {"KELVORAN: unknown switch /X", USAGE}},
    {"unknown_after_r", " /R /X", BAD_SWITCH_EXIT_CODE, {"KELVORAN: unknown switch /X", USAGE}},
    {"r_then_u", " /R /U", BAD_SWITCH_EXIT_CODE, ONE_AT_A_TIME, 0},
    {"u_then_r", " /U /R", BAD_SWITCH_EXIT_CODE, ONE_AT_A_TIME, 0},
    {"r_and_u_together", " /R/U", BAD_SWITCH_EXIT_CODE, ONE_AT_A_TIME},
    {"r_and_a_word", " /R X", BAD_SWITCH_EXIT_CODE, ONE_AT_A_TIME},
    {"a_word_and_r", " X /R", BAD_SWITCH_EXIT_CODE, ONE_AT_A_TIME},
    {"an_accented_letter_and_r", " \x84/r", BAD_SWITCH_EXIT_CODE, ONE_AT_A_TIME},
    {"help_and_a_word", " /? x", BAD_SWITCH_EXIT_CODE, ONE_AT_A_TIME},
    {"help_twice", " /?/H", BAD_SWITCH_EXIT_CODE, ONE_AT_A_TIME},
    {"remove_none_resident", " /U", FAILURE_EXIT_CODE, {"KELVORAN is not resident."}},
    {"remove_none_resident_and_blanks", " /U ", FAILURE_EXIT_CODE, {"KELVORAN is not resident."}},
    {"remove_resident", " /u", 0, {"KELVORAN removed from memory."}, 0},
    {"remove_refused", " /U", FAILURE_EXIT_CODE,
     {"KELVORAN stays: a program loaded after it took over the same interrupts."}, 1},
    {"remove_after_an_unknown_switch", " /U /X", BAD_SWITCH_EXIT_CODE, {"KELVORAN: unknown switch /X", USAGE}, 0},
    {"hot_key_escape", " /R /K:ESC", BAD_SWITCH_EXIT_CODE, {"KELVORAN: not a hot key: /K:ESC"}},
    {"hot_key_without_a_key", " /R /K:ALT+", BAD_SWITCH_EXIT_CODE, {"KELVORAN: not a hot key: /K:ALT+"}},
    {"hot_key_unknown_modifier", " /R /k:meta+d", BAD_SWITCH_EXIT_CODE, {"KELVORAN: not a hot key: /K:META+D"}},
    {"hot_key_without_a_colon", " /R /KALT+D", BAD_SWITCH_EXIT_CODE, {"KELVORAN: not a hot key: /KALT+D"}},
    {"hot_key_before_r_refused", " /K:ESC /R", BAD_SWITCH_EXIT_CODE, {"KELVORAN: not a hot key: /K:ESC"}},
    {"hot_key_without_r", " /K:ALT+D", BAD_SWITCH_EXIT_CODE, {"KELVORAN: /K only with /R", USAGE}},
    {"hot_key_with_u", " /U /K:ALT+D", BAD_SWITCH_EXIT_CODE, {"KELVORAN: /K only with /R", USAGE}, 0},
    {"hot_key_twice", " /R /K:ALT+D /K:ALT+E", BAD_SWITCH_EXIT_CODE, ONE_AT_A_TIME},
    {"hot_key_and_a_word", " /R /K:ALT+D X", BAD_SWITCH_EXIT_CODE, ONE_AT_A_TIME},
};

class SwitchTest : public ::testing::TestWithParam<SwitchCase> {};

// As `KELVORAN /U > FILE` runs it: the lines in the file, the screen left alone.
TEST_P(SwitchTest, WritesStandardOutputEndsAndWritesNothing) {
    const SwitchCase& c = GetParam();
    // TEMP names a directory with room, so an image made by mistake would have a place to go and
    // the check for the file below means something.
    BuildPc({"TEMP=C:\\TEMP"});
    SimSetCommandTail(c.tail);
    // Keeps the program's lines apart from the screen, which can then be checked to be blank.
    SimRedirectStandardOutput();
    int removalRequests = 0;
    if (c.copyAnswer >= 0) {
        // Plays the resident copy. The signature is 16 characters, 8 for the maker and 8 for the
        // product, both KELVORAN here. The handler holds references to this test's locals, so it
        // must not be called after the test has ended.
        InstallAmisProgram(0x40, "KELVORANKELVORAN", 0, 0, [&c, &removalRequests] {
            ++removalRequests;
            // The copy's answer to the uninstall call: FFh for removed, which gives errorlevel 0,
            // and 01h for a refusal, which gives FAILURE_EXIT_CODE.
            return static_cast<uint8_t>(c.copyAnswer == 0 ? 0xFF : 0x01);
        });
    }
    SimRunResult result = RunStartUp();
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_EQ(result.exitCode, c.exitCode);
    // One request is due when a copy is resident and the tail is accepted: " /u" asks once, while
    // " /R /U" with a copy present must not ask at all.
    EXPECT_EQ(removalRequests, c.copyAnswer >= 0 && c.exitCode != BAD_SWITCH_EXIT_CODE ? 1 : 0);
    std::string lines;
    for (const std::string& line : c.lines) lines += line + "\r\n";
    std::string output = SimStandardOutput();
    // Compares the beginning alone, since the help goes on after the lines listed.
    EXPECT_EQ(output.substr(0, lines.size()), lines);
    // The refusals and the removal's answers are these lines and no more.
    if (c.lines != HELP_START) {
        EXPECT_EQ(output, lines);
    }
    for (int row = 1; row <= SimScreenRows(); ++row) EXPECT_EQ(TrimmedRow(row), "") << "row " << row;
    // No DOS create call (3Ch) at all, so the switches are dealt with before the search for a work
    // directory tries a file.
    EXPECT_EQ(SimDosCallCount(0x3C), 0);
    EXPECT_FALSE(SimExists("C:\\TEMP\\SCREEN.IMG"));
    EXPECT_TRUE(SimTones().empty());
}

INSTANTIATE_TEST_SUITE_P(Switches, SwitchTest, ::testing::ValuesIn(SWITCH_CASES), CaseName());

// Not redirected, standard output is the screen.
TEST(Help, FillsTwentyThreeLinesAndLeavesTheCursorBelow) {
    BuildPc({});
    SimSetCommandTail(" /?");
    ASSERT_EQ(RunStartUp().end, SimEnd::Exited);
    // Rows count from 1 here, so this is the last line of the help.
    EXPECT_EQ(TrimmedRow(23), "Errorlevels: 0 done, 1 refused or failed, 2 bad switches.");
    EXPECT_EQ(SimCursorRow(), 23);  // row 24, counted from 0
    EXPECT_EQ(TrimmedRow(24), "");
    // At most 79 columns: a character in column 80 would wrap the cursor to the next row, and the
    // line end after it would add a blank line.
    for (int row = 1; row <= 23; ++row) EXPECT_LE(TrimmedRow(row).size(), 79u) << "row " << row;
}

// ---------------------------------------------------------------------------
// The hot key as /K names it

constexpr uint8_t LOCKS = SCROLL_LOCK_ON | NUM_LOCK_ON | CAPS_LOCK_ON;
// Either Shift key. A hot key that does not name Shift lists both bits as ignored, next to the
// lock states.
constexpr uint8_t SHIFTS = SHIFT_RIGHT | SHIFT_LEFT;

struct HotKeyNameCase {
    // Goes to ParseHotKey as it stands, so it is input and not just a label.
    const char* name;
    HotKeySpec spec;
    const char* shown;
};

// A spec holds the required shift bits, the scan code, the ignored bits and whether the Shift
// sides count apart. ALT+LEFTSHIFT+Q needs Alt and the left Shift, ignores the right one and sets
// the last field. The order of modifiers changes the name shown but not the spec, as the two rows
// for K show. The keys probe the gaps in the scan codes: F10 is 44h but F11 is 57h, and L at 26h
// ends a keyboard row before Z at 2Ch.
const HotKeyNameCase ACCEPTED_NAMES[] = {
    {"ALT+D", HOT_KEY, "<ALT>+D"},
    {"CTRL+ALT+K", {SHIFT_CTRL | SHIFT_ALT, 0x25, LOCKS | SHIFTS}, "<CTRL>+<ALT>+K"},
    {"ALT+CTRL+K", {SHIFT_CTRL | SHIFT_ALT, 0x25, LOCKS | SHIFTS}, "<ALT>+<CTRL>+K"},
    {"ALT+F12", {SHIFT_ALT, 0x58, LOCKS | SHIFTS}, "<ALT>+F12"},
    {"ALT+F11", {SHIFT_ALT, 0x57, LOCKS | SHIFTS}, "<ALT>+F11"},
    {"CTRL+F1", {SHIFT_CTRL, 0x3B, LOCKS | SHIFTS}, "<CTRL>+F1"},
    {"CTRL+F10", {SHIFT_CTRL, 0x44, LOCKS | SHIFTS}, "<CTRL>+F10"},
    {"CTRL+SHIFT+D", {SHIFT_CTRL | SHIFTS, 0x20, LOCKS}, "<CTRL>+<SHIFT>+D"},
    {"ALT+LEFTSHIFT+Q", {SHIFT_ALT | SHIFT_LEFT, 0x10, LOCKS | SHIFT_RIGHT, true}, "<ALT>+<LEFTSHIFT>+Q"},
    {"RIGHTSHIFT+CTRL+P", {SHIFT_CTRL | SHIFT_RIGHT, 0x19, LOCKS | SHIFT_LEFT, true}, "<RIGHTSHIFT>+<CTRL>+P"},
    {"ALT+A", {SHIFT_ALT, 0x1E, LOCKS | SHIFTS}, "<ALT>+A"},
    {"ALT+L", {SHIFT_ALT, 0x26, LOCKS | SHIFTS}, "<ALT>+L"},
    {"ALT+Z", {SHIFT_ALT, 0x2C, LOCKS | SHIFTS}, "<ALT>+Z"},
    {"ALT+M", {SHIFT_ALT, 0x32, LOCKS | SHIFTS}, "<ALT>+M"},
    {"ALT+1", {SHIFT_ALT, 0x02, LOCKS | SHIFTS}, "<ALT>+1"},
    {"ALT+0", {SHIFT_ALT, 0x0B, LOCKS | SHIFTS}, "<ALT>+0"},
};

// Shift alone does not make a hot key, nor does a key without a modifier. The rest probe the
// edges: function keys outside F1 to F12, a leading zero in F01, a doubled plus, two letters, a
// blank for the plus, and an empty name.
const char* const REFUSED_NAMES[] = {
    "ESC", "ALT+", "+D", "ALT++D", "D", "SHIFT+D", "LEFTSHIFT+F1", "ALT+ESC", "ALT+F0", "ALT+F13", "ALT+F01",
    "ALT+FF", "ALT+.", "ALT+-", "META+D", "ALT+DD", "", "ALT D",
};

class HotKeyNameTest : public ::testing::TestWithParam<HotKeyNameCase> {};

TEST_P(HotKeyNameTest, GivesTheSpec) {
    const HotKeyNameCase& c = GetParam();
    HotKeySpec spec;
    Text shown;
    // -1 means accepted and 0 refused. The length is passed separately from the text. A refusal
    // stops the test here, before the spec is compared.
    ASSERT_EQ(ParseHotKey(reinterpret_cast<const uint8_t*>(c.name), static_cast<int16_t>(strlen(c.name)), spec, shown), -1);
    EXPECT_EQ(Str(shown), c.shown);
    EXPECT_EQ(spec.requiredShifts, c.spec.requiredShifts);
    EXPECT_EQ(spec.scanCode, c.spec.scanCode);
    EXPECT_EQ(spec.ignoredShifts, c.spec.ignoredShifts);
    EXPECT_EQ(spec.shiftSidesApart, c.spec.shiftSidesApart);
}

// The names hold plus signs, which a test name may not, so the index is used instead: n0, n1 and
// so on.
INSTANTIATE_TEST_SUITE_P(Names, HotKeyNameTest, ::testing::ValuesIn(ACCEPTED_NAMES),
                         [](const auto& info) { return "n" + std::to_string(info.index); });

TEST(HotKeyName, RefusesWhatCannotBeAHotKey) {
    for (const char* name : REFUSED_NAMES) {
        HotKeySpec spec;
        Text shown;
        // The result alone is checked; what a refusal leaves in spec and shown is not fixed by
        // this test.
        EXPECT_EQ(ParseHotKey(reinterpret_cast<const uint8_t*>(name), static_cast<int16_t>(strlen(name)), spec, shown), 0) << name;
    }
}

// /R /K: the chosen key and its name reach the installation; without /K Alt+D.
TEST(HotKeyName, ReachesTheProgramState) {
    BuildPc({});
    // In lower case on purpose: the names tried on ParseHotKey directly are in upper case, and
    // here the whole way from the typed tail is covered.
    SimSetCommandTail(" /R /K:ctrl+alt+k");
    ASSERT_EQ(RunStartUp().end, SimEnd::Returned);
    EXPECT_EQ(Str(programState.hotKeyName), "<CTRL>+<ALT>+K");
    EXPECT_EQ(programState.hotKey.scanCode, 0x25);
    // A second run on the same PC, without /K. The key chosen by the first run must give way to
    // the default, although programState is shared between them.
    SimSetCommandTail(" /R");
    ASSERT_EQ(RunStartUp().end, SimEnd::Returned);
    EXPECT_EQ(Str(programState.hotKeyName), "<ALT>+D");
    EXPECT_EQ(programState.hotKey.requiredShifts, SHIFT_ALT);
}

}  // namespace
