// One activation on the simulated PC: the keys that close the report, the
// outcome, the user's screen and cursor put back, an abandoned scan, the
// maker lines of the foreground run, and the leftover swap file at the end.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "disk/usage_report.h"
#include "lifecycle/activation.h"
#include "lifecycle/program_state.h"
#include "platform/sim/sim_pc.h"
#include "services/lifetime.h"
#include "tests/host/buffer_keys.h"
#include "tests/host/test_support.h"

namespace {

using test_support::AmisNumberOf;
using test_support::CaseName;
using test_support::InstallAmisProgram;
using test_support::Ah;
using test_support::IsFindFirst;
using test_support::IsFindNext;
using test_support::ErrorLine;
using test_support::ScreenBytes;
using test_support::SetBiosCursor;
using test_support::Str;

using namespace buffer_keys;

constexpr int USER_CURSOR_ROW = 17;     // 0-based, as the BIOS keeps it
constexpr int USER_CURSOR_COLUMN = 42;

// A user's screen worth restoring: text in several colours on every row.
void PaintUserScreen() {
    for (int row = 1; row <= 25; ++row) {
        std::string text = "row " + std::to_string(row) + " of the interrupted program's screen";
        SimWriteScreenText(row, 1 + row, text, static_cast<uint8_t>(0x10 + row));
    }
}

void BuildWorkTree() {
    SimAddDirectory("C:\\WORK\\SUB");
    SimAddFile("C:\\WORK\\F.TXT", 100);
    SimAddFile("C:\\WORK\\SUB\\G.TXT", 50);
    SimSetCurrentDirectory("C:\\WORK");
}

struct Activation {
    ActivationOutcome outcome = ActivationOutcome::EndRun;
    std::string reportKey;
    SimRunResult result;
};

// Keys pushed when the report starts to read the drive figures: after the
// scan, which would otherwise take them.
Activation Activate(int16_t residentMode, const std::vector<Key>& reportKeys, const std::string& keyBefore = "",
                    bool escBeforeScan = false) {
    auto pushed = std::make_shared<bool>(false);
    SimInstallForeignHandler(0x21, [pushed, reportKeys](MachineRegisters& frame) {
        if (Ah(frame) == 0x73 && !*pushed) {  // the report asks for the drive figures
            *pushed = true;
            for (const Key& key : reportKeys) SimPushBiosKey(key.first, key.second);
        }
        return true;
    });
    Activation activation;
    activation.result = SimRun([&] {
        SetBiosCursor(USER_CURSOR_ROW, USER_CURSOR_COLUMN);
        StartServices();
        programState.residentMode = residentMode;
        programState.reportKey = Text(reinterpret_cast<const uint8_t*>(keyBefore.data()),
                                      static_cast<int32_t>(keyBefore.size()));
        if (escBeforeScan) SimPushBiosKey(ESC.first, ESC.second);
        activation.outcome = RunActivation();
        activation.reportKey = Str(programState.reportKey);
    });
    return activation;
}

// ---------------------------------------------------------------------------
// Ctrl+Break during the scan, in the foreground

// The walk stands in C:\WORK\D3 when the break comes (six subdirectories: the
// progress line prints in each, and acts on the break there). The program
// ends; DOS's current directory, shared with whoever runs next, is the start
// directory again.
TEST(BreakDuringTheScan, EndsWithTheStartDirectoryCurrent) {
    SimReset();
    for (int i = 0; i < 6; ++i) SimAddDirectory("C:\\WORK\\D" + std::to_string(i));
    SimSetCurrentDirectory("C:\\WORK");
    test_support::BreakWhenEntering("C:\\WORK\\D3");
    SimRunResult result = SimRun([] {
        StartServices();
        programState.residentMode = 0;
        RunActivation();
    });
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_EQ(SimCurrentDirectory('C'), "C:\\WORK");
}

// ---------------------------------------------------------------------------
// Closing the report

struct KeyCase {
    const char* name;
    int16_t residentMode;
    std::vector<Key> keys;
    ActivationOutcome outcome;
    const char* reportKey;
    size_t keysLeft;  // in the BIOS buffer afterwards
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const KeyCase KEY_CASES[] = {
    {"ResidentEscSleepsAgain", -1, {ESC}, ActivationOutcome::SleepAgain, "\x1b", 0},
    {"ResidentLowerCaseUUninstalls", -1, {LOWER_U}, ActivationOutcome::Uninstall, "U", 0},
    {"ResidentUpperCaseUUninstalls", -1, {UPPER_U}, ActivationOutcome::Uninstall, "U", 0},
    {"ForegroundEscEndsTheRun", 0, {ESC}, ActivationOutcome::EndRun, "\x1b", 0},
    {"ForegroundUIsTheUninstallOutcome", 0, {LOWER_U}, ActivationOutcome::Uninstall, "U", 0},
    {"OtherKeysAreDropped", -1, {LOWER_X, F1, GREY_UP, ESC}, ActivationOutcome::SleepAgain, "\x1b", 0},
    // Enter opens the list over the report; its Esc goes back to the report.
    {"EnterOpensTheListAndItsEscTheReport", -1, {ENTER, GREY_DOWN, ENTER, BACKSPACE, TAB, ESC, ESC},
     ActivationOutcome::SleepAgain, "\x1b", 0},
    {"UAfterTheListUninstalls", 0, {ENTER, ESC, LOWER_U}, ActivationOutcome::Uninstall, "U", 0},
    {"KeysAfterTheClosingKeyStayForLater", -1, {F1, ESC, LOWER_X}, ActivationOutcome::SleepAgain, "\x1b", 1},
};

class CloseKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CloseKeyTest, ClosesOnEscOrUAndRestoresTheScreenExactly) {
    const KeyCase& c = GetParam();
    SimReset();
    BuildWorkTree();
    PaintUserScreen();
    std::vector<uint8_t> before = ScreenBytes();
    int reportsBefore = SimDosCallCount(0x73);
    Activation activation = Activate(c.residentMode, c.keys);
    ASSERT_EQ(activation.result.end, SimEnd::Returned) << ErrorLine();
    EXPECT_GT(SimDosCallCount(0x73), reportsBefore);
    EXPECT_EQ(activation.outcome, c.outcome);
    EXPECT_EQ(activation.reportKey, c.reportKey);
    EXPECT_EQ(SimBiosKeyBuffer().size(), c.keysLeft);
    EXPECT_TRUE(ScreenBytes() == before);
    EXPECT_EQ(SimCursorRow(), USER_CURSOR_ROW);
    EXPECT_EQ(SimCursorColumn(), USER_CURSOR_COLUMN);
    EXPECT_EQ(SimCurrentDirectory('C'), "C:\\WORK");
}

INSTANTIATE_TEST_SUITE_P(Keys, CloseKeyTest, ::testing::ValuesIn(KEY_CASES), CaseName());

// The report as it waits for a key, before the list is opened and after the
// list's Esc, in both modes: the same cells and cursor.
TEST(ListFromTheReport, EscBringsTheReportBackCellForCell) {
    for (int16_t residentMode : {int16_t{0}, int16_t{-1}}) {
        SimReset();
        BuildWorkTree();
        PaintUserScreen();
        std::vector<std::vector<uint8_t>> waiting;
        std::vector<int> cursors;
        SimInstallForeignHandler(0x16, [&](MachineRegisters&) {
            if (SimDosCallCount(0x73) == 0 || !SimBiosKeyBuffer().empty() || waiting.size() == 2) return true;
            waiting.push_back(ScreenBytes());
            cursors.push_back(SimCursorRow() * 100 + SimCursorColumn());
            for (const Key& key : waiting.size() == 1 ? std::vector<Key>{ENTER, GREY_DOWN, ENTER, TAB, ESC}
                                                       : std::vector<Key>{ESC}) {
                SimPushBiosKey(key.first, key.second);
            }
            return true;
        });
        Activation activation = Activate(residentMode, {});
        ASSERT_EQ(activation.result.end, SimEnd::Returned) << ErrorLine();
        ASSERT_EQ(waiting.size(), 2u);
        EXPECT_TRUE(waiting[0] == waiting[1]) << "resident " << residentMode;
        EXPECT_EQ(cursors[0], cursors[1]);
    }
}

// ---------------------------------------------------------------------------
// Esc during the scan

struct AbandonCase {
    const char* name;
    int16_t residentMode;
    const char* keyBefore;  // reportKey left by an earlier activation
    ActivationOutcome outcome;
};

void PrintTo(const AbandonCase& c, std::ostream* os) { *os << c.name; }

const AbandonCase ABANDON_CASES[] = {
    {"ResidentSleepsAgain", -1, "\x1b", ActivationOutcome::SleepAgain},
    {"ResidentFirstActivation", -1, "", ActivationOutcome::SleepAgain},
    // A U whose removal was refused closed the report before: it does not
    // come back as this activation's answer.
    {"ResidentAfterARefusedRemoval", -1, "U", ActivationOutcome::SleepAgain},
    {"ForegroundEndsTheRun", 0, "", ActivationOutcome::EndRun},
};

class AbandonTest : public ::testing::TestWithParam<AbandonCase> {};

TEST_P(AbandonTest, ShowsNoReportAndRestoresTheScreenAtOnce) {
    const AbandonCase& c = GetParam();
    SimReset();
    BuildWorkTree();
    PaintUserScreen();
    std::vector<uint8_t> before = ScreenBytes();
    int reportsBefore = SimDosCallCount(0x73);
    Activation activation = Activate(c.residentMode, {}, c.keyBefore, true);
    ASSERT_EQ(activation.result.end, SimEnd::Returned) << ErrorLine();
    EXPECT_EQ(SimDosCallCount(0x73), reportsBefore);  // no drive figures: no report
    EXPECT_EQ(activation.outcome, c.outcome);
    EXPECT_EQ(activation.reportKey, c.keyBefore);
    EXPECT_TRUE(ScreenBytes() == before);
    EXPECT_EQ(SimCursorRow(), USER_CURSOR_ROW);
    EXPECT_EQ(SimCursorColumn(), USER_CURSOR_COLUMN);
    EXPECT_EQ(SimCurrentDirectory('C'), "C:\\WORK");
}

INSTANTIATE_TEST_SUITE_P(Scan, AbandonTest, ::testing::ValuesIn(ABANDON_CASES), CaseName());

// ---------------------------------------------------------------------------
// The maker lines: under the scanning window while the tree is scanned, under
// the report while it waits.

struct MakerCase {
    const char* name;
    int16_t residentMode;
    bool shown;
};

void PrintTo(const MakerCase& c, std::ostream* os) { *os << c.name; }

const MakerCase MAKER_CASES[] = {
    {"ForegroundRun", 0, true},
    {"ResidentMode", -1, false},
};

class MakerLineTest : public ::testing::TestWithParam<MakerCase> {};

TEST_P(MakerLineTest, StandsAtRows13And16FromColumn21InTheForegroundOnly) {
    const MakerCase& c = GetParam();
    SimReset();
    SimSetDate(2026, 12, 22);
    BuildWorkTree();
    std::vector<std::string> rows13;
    std::vector<std::string> rows16;
    std::vector<int> attributes13;
    std::vector<int> attributes16;
    bool pushed = false;
    // The walk's first search comes while the scanning window is up; the
    // drive figures are read as the report is drawn.
    SimInstallForeignHandler(0x21, [&](MachineRegisters& frame) {
        if (IsFindFirst(frame) && rows13.empty()) {
            rows13.push_back(SimScreenRowText(13).substr(20, 40));
            attributes13.push_back(SimCellAttribute(13, 21));
        }
        if (Ah(frame) == 0x73 && !pushed) {
            pushed = true;
            rows16.push_back(SimScreenRowText(16).substr(20, 40));
            attributes16.push_back(SimCellAttribute(16, 21));
            SimPushBiosKey(ESC.first, ESC.second);
        }
        return true;
    });
    std::string makerLine;
    SimRun([&] {
        StartServices();
        programState.residentMode = c.residentMode;
        programState.reportKey = Text();
        RunActivation();
    });
    // The line as ShowMakerLine draws it on a blank screen.
    SimReset();
    SimSetDate(2026, 12, 22);
    SimRun([&] {
        StartServices();
        ShowMakerLine(1);
    });
    makerLine = SimScreenRowText(1).substr(20, 40);
    ASSERT_EQ(rows13.size(), 1u);
    ASSERT_EQ(rows16.size(), 1u);
    EXPECT_EQ(makerLine.size(), 40u);
    EXPECT_NE(makerLine.find("2026"), std::string::npos);
    if (c.shown) {
        EXPECT_EQ(rows13[0], makerLine);
        EXPECT_EQ(rows16[0], makerLine);
        EXPECT_EQ(attributes13[0], 0x08);
        EXPECT_EQ(attributes16[0], 0x08);
    } else {
        EXPECT_EQ(rows13[0].find('\x15'), std::string::npos);
        EXPECT_EQ(rows16[0].find('\x15'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MakerLineTest, ::testing::ValuesIn(MAKER_CASES), CaseName());

// ---------------------------------------------------------------------------
// The end of the program

struct FinishCase {
    const char* name;
    int swapFileAttributes;  // -1: no such file
    bool copyResident;       // another copy answers the installation check
    bool existsAfter;
};

void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }

// A folder mounted as a drive shows the resident copy's hidden swap file as a
// plain one: only the installation check tells it from a leftover.
const FinishCase FINISH_CASES[] = {
    {"PlainLeftoverIsDeleted", 0x20, false, false},
    {"PlainWithoutArchiveBitIsDeleted", 0x00, false, false},
    {"HiddenSwapFileIsLeftAlone", 0x22, false, true},
    {"NoSwapFileEndsQuietly", -1, false, false},
    {"ResidentCopysFileOnAFolderDriveIsLeftAlone", 0x20, true, true},
    {"ResidentCopysHiddenFileIsLeftAlone", 0x22, true, true},
    {"NoSwapFileBesideACopyEndsQuietly", -1, true, false},
};

class FinishTest : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishTest, DeletesOnlyALeftoverSwapFileAndEnds) {
    const FinishCase& c = GetParam();
    SimReset();
    SimAddFile("C:\\OTHER.TMP", 10);
    if (c.swapFileAttributes >= 0) SimAddFile("C:\\KELVORAN.TMP", 2048, static_cast<uint8_t>(c.swapFileAttributes));
    int checks = 0;
    if (c.copyResident) {
        InstallAmisProgram(0x40, "KELVORANKELVORAN", 0, 0, {}, &checks);
    }
    SimRunResult result = SimRun([&] {
        StartServices();
        FinishProgram();
    });
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_EQ(SimFileExists("C:\\KELVORAN.TMP"), c.existsAfter);
    EXPECT_TRUE(SimFileExists("C:\\OTHER.TMP"));
    if (c.copyResident) {
        EXPECT_EQ(checks, 1);
        // Not even looked for.
        EXPECT_EQ(SimDosCallCount(0x4E), 0);
        EXPECT_EQ(SimDosCallCount(0x41), 0);
    }
    for (const std::string& row : SimScreenText()) EXPECT_EQ(row.find("Error"), std::string::npos) << row;
}

INSTANTIATE_TEST_SUITE_P(Files, FinishTest, ::testing::ValuesIn(FINISH_CASES), CaseName());

}  // namespace
