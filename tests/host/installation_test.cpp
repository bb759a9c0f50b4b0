// The installation with "/R" on the simulated PC: the sign-on banner and its
// wait, the screen given back, the memory kept, and a second installation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resident_test_support.h"

namespace {

using namespace resident_test;

std::string PadLeft(const std::string& text, size_t width) { return std::string(width - text.size(), ' ') + text; }

// The banner as the first tick of its wait finds it.
ScreenShot BannerShot() {
    BuildPc();
    ScreenShot shot;
    WatchScreen(0x08, [] { return ScreenReads(15, 17, "  Installed."); }, shot);
    RunResident();
    return shot;
}

struct BannerCell {
    const char* name;
    int row;
    int column;
    std::string text;
    uint8_t attribute;
};

const BannerCell BANNER_CELLS[] = {
    {"TopBorder", 6, 15, "\xD5" + std::string(49, '\xCD') + "\xB8", 0x07},
    {"Name", 7, 17, "KELVORAN:", 0x0E},
    {"Notice", 7, 26, " disk space pop-up (c) 2026", 0x07},
    {"Maker", 9, 17, PadLeft("The KELVORAN project", 47), 0x07},
    {"Purpose", 10, 17, PadLeft("Free disk space pop-up for DOS", 47), 0x07},
    {"Platforms", 11, 17, PadLeft("For DOSBox, FreeDOS and 386 PCs", 47), 0x07},
    {"CatalogLabel", 12, 17, "Call for Free Catalog:", 0x0F},
    {"CatalogSource", 12, 39, PadLeft("README in the package", 25), 0x07},
    {"Divider", 13, 15, "\xC3" + std::string(49, '\xC4') + "\xB4", 0x07},
    {"Distribution", 14, 17, "Free to copy and share. No warranty is given.  ", 0x07},
    {"Installed", 15, 17, "  Installed.        Press <ALT>+D to activate. ", 0x4E},
    {"BottomBorder", 16, 15, "\xD4" + std::string(49, '\xCD') + "\xBE", 0x07},
    {"LeftSide", 8, 15, "\xB3", 0x07},
    {"RightSide", 14, 65, "\xB3", 0x07},
};

class BannerCellTest : public ::testing::TestWithParam<BannerCell> {};

TEST_P(BannerCellTest, StandsWhereTheLayoutPutsIt) {
    const BannerCell& c = GetParam();
    static const ScreenShot shot = BannerShot();
    ASSERT_TRUE(shot.taken);
    EXPECT_EQ(shot.Text(c.row, c.column, c.text.size()), c.text);
    for (size_t i = 0; i < c.text.size(); ++i) {
        EXPECT_EQ(shot.Attribute(c.row, c.column + static_cast<int>(i)), c.attribute) << "column " << c.column + i;
    }
}

INSTANTIATE_TEST_SUITE_P(Layout, BannerCellTest, ::testing::ValuesIn(BANNER_CELLS), CaseName());

// The hot key chosen with /K in the banner's last line, the widths kept.
struct InstalledLineCase {
    const char* tail;
    const char* line;
};

const InstalledLineCase INSTALLED_LINE_CASES[] = {
    {" /R /K:ALT+D", "  Installed.        Press <ALT>+D to activate. "},
    {" /R /K:CTRL+ALT+K", "  Installed. Press <CTRL>+<ALT>+K to activate. "},
    {" /R /K:ALT+F12", "  Installed.      Press <ALT>+F12 to activate. "},
    {" /R /K:ALT+LEFTSHIFT+Q", "  InstalPress <ALT>+<LEFTSHIFT>+Q to activate. "},
    {" /R /K:CTRL+ALT+RIGHTSHIFT+LEFTSHIFT+F12", "Press <CTRL>+<ALT>+<RIGHTSHIFT>+<LEFTSHIFT>+F12"},
};

TEST(BannerHotKeyTest, ShowsTheChosenKey) {
    for (const InstalledLineCase& c : INSTALLED_LINE_CASES) {
        BuildPc();
        SimSetCommandTail(c.tail);
        ScreenShot shot;
        WatchScreen(0x08, [] { return ScreenReads(15, 17, "  Instal") || ScreenReads(15, 17, "Press"); }, shot);
        RunResident();
        ASSERT_TRUE(shot.taken) << c.tail;
        EXPECT_EQ(shot.Text(15, 17, 47), c.line) << c.tail;
    }
}

// When the banner is first seen and first gone, by the timer.
struct BannerTimes {
    bool seen = false;
    bool ended = false;
    uint32_t shown = 0;
    uint32_t gone = 0;
};

void WatchBanner(BannerTimes& times) {
    SimInstallForeignHandler(0x08, [&times](MachineRegisters&) {
        bool up = ScreenReads(15, 17, "  Installed.");
        if (up && !times.seen) {
            times.seen = true;
            times.shown = SimTicks();
        }
        if (!up && times.seen && !times.ended) {
            times.ended = true;
            times.gone = SimTicks();
        }
        return true;
    });
}

// A user's screen, so that its return can be seen.
void PaintUserScreen() {
    for (int row = 1; row <= 25; ++row) {
        SimWriteScreenText(row, 1, "C:\\WORK> line " + std::to_string(row) + std::string(60, '.'),
                           static_cast<uint8_t>(0x10 + row % 7));
    }
    SetBiosCursor(12, 5);  // row 13, column 6
}

TEST(BannerWaitTest, LastsOneHundredEightyTwoTicksAndGivesTheScreenBack) {
    BuildPc();
    PaintUserScreen();
    std::vector<uint8_t> before = ScreenBytes();
    BannerTimes times;
    WatchBanner(times);
    KeyAt(300, LEFT_SHIFT);  // keeps the clock going after the banner
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    ASSERT_TRUE(times.seen && times.ended);
    EXPECT_EQ(times.gone - times.shown, 182u);
    EXPECT_EQ(ScreenBytes(), before);
    EXPECT_EQ(SimCursorRow(), 12);
    EXPECT_EQ(SimCursorColumn(), 5);
    EXPECT_TRUE(SimBiosKeyBuffer().empty());
}

struct BannerKeyCase {
    const char* name;
    std::vector<uint8_t> modifiers;
    uint8_t scan;
    uint16_t buffered;
};

const BannerKeyCase BANNER_KEY_CASES[] = {
    {"Space", {}, SPACE, 0x3920},
    {"Escape", {}, ESC, 0x011B},
    // The hot key is not watched yet: it only ends the wait, like any key.
    {"AltD", {ALT}, D, 0x2000},
};

class BannerKeyTest : public ::testing::TestWithParam<BannerKeyCase> {};

TEST_P(BannerKeyTest, EndsTheWaitAtOnceAndReachesTheDosPrompt) {
    const BannerKeyCase& c = GetParam();
    BuildPc();
    PaintUserScreen();
    std::vector<uint8_t> before = ScreenBytes();
    BannerTimes times;
    WatchBanner(times);
    KeyAt(50, c.scan, c.modifiers);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    ASSERT_TRUE(times.seen && times.ended);
    EXPECT_LE(times.gone, 51u);
    EXPECT_EQ(ScreenBytes(), before);
    EXPECT_EQ(SimBiosKeyBuffer(), std::vector<uint16_t>({c.buffered}));
    EXPECT_EQ(SimWakeUps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, BannerKeyTest, ::testing::ValuesIn(BANNER_KEY_CASES), CaseName());

// What stays in memory: the PSP and the kernel; the environment is given up.
TEST(InstallationTest, KeepsOnlyTheResidentPart) {
    BuildPc();
    SimRunResult result = RunResident();
    ASSERT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(result.residentParagraphs, SimKernelParagraphs());
    EXPECT_EQ(SimProgramBlockParagraphs(), SimKernelParagraphs());
    EXPECT_EQ(FarPeekWord(ProgramSegmentPrefix(), 0x2C), 0);
    EXPECT_EQ(SimLargestFreeParagraphs(), 0xA000 - 0x02FF - 1 - SimKernelParagraphs() - 1);
    for (uint8_t v : KERNEL_VECTORS) EXPECT_FALSE(SimVectorIsOriginal(v)) << int(v);
    for (uint8_t v : SERVICE_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(v)) << int(v);
    // The interrupted program's process is current again, as after any end.
    EXPECT_NE(Call(0x21, 0x5100).bx, ProgramSegmentPrefix());
}

// Without expanded memory the image sleeps in the hidden swap file in C:\,
// twice its size; nothing else is added there.
TEST(InstallationTest, WithoutExpandedMemoryTheImageSleepsInTheHiddenSwapFile) {
    BuildPc(Pc{false, 0});
    std::vector<std::string> rootBefore = SimDirectoryNames("C:\\");
    SimRunResult result = RunResident();
    ASSERT_EQ(result.end, SimEnd::Resident);
    ASSERT_TRUE(SimFileExists("C:\\KELVORAN.TMP"));
    EXPECT_EQ(SimFileSize("C:\\KELVORAN.TMP"), IMAGE_PARAGRAPHS * 32);
    EXPECT_EQ(SimFileAttributes("C:\\KELVORAN.TMP") & 0x02, 0x02);
    rootBefore.push_back("KELVORAN.TMP");
    std::vector<std::string> rootAfter = SimDirectoryNames("C:\\");
    std::sort(rootBefore.begin(), rootBefore.end());
    std::sort(rootAfter.begin(), rootAfter.end());
    EXPECT_EQ(rootAfter, rootBefore);
}

// "/R" again while a copy sleeps: refused before anything is changed.
TEST(InstallationTest, ASecondInstallationIsRefused) {
    BuildPc(Pc{false, 0});
    SimRunResult first = RunResident();
    ASSERT_EQ(first.end, SimEnd::Resident);
    uint32_t swapSize = SimFileSize(SWAP_FILE);
    uint16_t freeParagraphs = SimLargestFreeParagraphs();
    BannerTimes times;
    WatchBanner(times);
    SimRunResult second = RunResident();
    EXPECT_EQ(second.end, SimEnd::Exited);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(ScreenShows("KELVORAN is already resident."));
    EXPECT_FALSE(times.seen);
    EXPECT_EQ(SimFileSize(SWAP_FILE), swapSize);
    EXPECT_EQ(SimLargestFreeParagraphs(), freeParagraphs);
    EXPECT_TRUE(SimIsResident());
}

// A hot key another resident program lists (on the alternate multiplex
// interrupt) is refused before anything is installed, naming that program;
// one it does not list installs.
struct TakenHotKeyCase {
    const char* name;
    const char* tail;
    uint8_t otherScan;
    uint16_t otherRequired;
    const char* refusal;  // nullptr: installed
};

const TakenHotKeyCase TAKEN_HOT_KEY_CASES[] = {
    {"AltDTaken", " /R", 0x20, 0x0008, "KELVORAN: hot key taken by OTHERTSR"},
    {"CtrlAltKTaken", " /R /K:CTRL+ALT+K", 0x25, 0x000C, "KELVORAN: hot key taken by OTHERTSR"},
    {"AnotherKey", " /R /K:CTRL+ALT+K", 0x20, 0x0008, nullptr},
    {"SameKeyOtherShifts", " /R", 0x20, 0x000C, nullptr},
};

class TakenHotKeyTest : public ::testing::TestWithParam<TakenHotKeyCase> {};

TEST_P(TakenHotKeyTest, RefusesAKeyAnotherProgramLists) {
    const TakenHotKeyCase& c = GetParam();
    BuildPc(Pc{false, 0});
    SimSetCommandTail(c.tail);
    SimRedirectStandardOutput();
    InstallAmisProgram(0x00, "OTHERCO OTHERTSR", c.otherScan, c.otherRequired);
    SimRunResult result = RunResident();
    if (c.refusal == nullptr) {
        EXPECT_EQ(result.end, SimEnd::Resident);
        EXPECT_EQ(AmisNumberOf("KELVORANKELVORAN"), 1);
        return;
    }
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(SimStandardOutput(), std::string(c.refusal) + "\r\n");
    EXPECT_FALSE(SimFileExists(SWAP_FILE));
    EXPECT_FALSE(SimIsResident());
}

INSTANTIATE_TEST_SUITE_P(Keys, TakenHotKeyTest, ::testing::ValuesIn(TAKEN_HOT_KEY_CASES), CaseName());

}  // namespace
