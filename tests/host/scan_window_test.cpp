// The scanning window cell by cell, its title cut before the corner; a
// host directory named by its own path in the title and the progress.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "disk/directory_walk.h"
#include "disk/scan_window.h"
#include "platform/sim/sim_pc.h"
#include "services/console/console.h"
#include "tests/host/screen_picture.h"
#include "tests/host/test_support.h"

namespace {

using namespace screen_picture;
using test_support::CaseName;
using test_support::ErrorLine;
using test_support::Geometry;
using test_support::IsFindFirst;
using test_support::RunWithServices;

TEST(ScanWindow, FrameTitleExitHintAndBlinkingLabel) {
    SimReset();
    SimAddDirectory("C:\\WORK");
    SimSetCurrentDirectory("C:\\WORK");
    uint8_t attributeAfter = 0;
    SimRunResult result = RunWithServices([&] {
        ShowScanWindow();
        attributeAfter = console.attribute;
    });
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    Picture expected;
    expected.Frame(10, 20, 12, 60, " Directory C:\\WORK ", 0x74);
    expected.Put(12, 46, " [Esc = Exit] ", 0x74);
    expected.Put(11, 22, "Scanning Directory", 0xF8);
    ExpectScreen(expected);
    EXPECT_EQ(attributeAfter, 0x71);
}

struct LongTitleCase {
    const char* name;
    size_t length;  // of the start directory
};

void PrintTo(const LongTitleCase& c, std::ostream* os) { *os << c.name; }

// The title holds 27 characters of a directory; one more is cut, and the
// deepest directories DOS keeps too.
const LongTitleCase LONG_TITLE_CASES[] = {{"Full", 27}, {"Cut", 28}, {"Deep", 70}};

class ScanTitleTest : public ::testing::TestWithParam<LongTitleCase> {};

TEST_P(ScanTitleTest, TheTitleEndsBeforeTheCornerAndTheFrameIsWhole) {
    const LongTitleCase& c = GetParam();
    const std::string start = DirectoryOfLength(c.length);
    ASSERT_EQ(start.size(), c.length) << start;
    SimReset();
    SimAddVolume('C', Geometry(4, 512, 20000, 10000));
    SimAddDirectory(start);
    SimSetCurrentDirectory(start);
    SimRunResult result = RunWithServices([&] { ShowScanWindow(); });
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    Picture expected;
    expected.Frame(10, 20, 12, 60, TitleBetween(" Directory " + start + " ", 39), 0x74);
    expected.Put(12, 46, " [Esc = Exit] ", 0x74);
    expected.Put(11, 22, "Scanning Directory", 0xF8);
    ExpectScreen(expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ScanTitleTest, ::testing::ValuesIn(LONG_TITLE_CASES), CaseName());

// Where DOS has long names, a host directory's are its own: the title names
// it where it truly is, by its host path, cut before the corner, and the
// progress by its long names on drive C:. Without them the 8.3 names show
// as DOS keeps them, and DOS is not asked for them again.
TEST(ScanWindow, NamesAHostDirectoryByItsOwnPath) {
    char pattern[] = "/tmp/kelvoran-names-XXXXXX";
    std::string root = mkdtemp(pattern);
    std::string start = root + "/a long name";
    ASSERT_EQ(mkdir(start.c_str(), 0755), 0);
    for (int i = 1; i <= 6; ++i) ASSERT_EQ(mkdir((start + "/sub " + std::to_string(i)).c_str(), 0755), 0);
    for (bool longNames : {true, false}) {
        SimReset();
        SimMountHostDirectory('C', root);
        SimSetLongNames(longNames);
        SimSetCurrentDirectory("C:\\ALONGN~1");
        std::vector<std::string> shown;
        SimInstallForeignHandler(0x21, [&](MachineRegisters& frame) {
            if (IsFindFirst(frame)) shown.push_back(SimScreenRowText(11).substr(21, 30));
            return true;
        });
        SimRunResult result = RunWithServices([&] {
            ShowScanWindow();
            ScanDirectoryTree();
        });
        ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
        // A DOS without them is asked once.
        if (!longNames) EXPECT_EQ(SimDosCallCount(0x71), 1);
        EXPECT_EQ(SimLongSearchesOpen(), 0);
        std::string named = longNames ? start : "C:\\ALONGN~1";
        std::string title = TitleBetween(" Directory " + named + " ", 39);
        EXPECT_EQ(SimScreenRowText(10).substr(20, title.size()), title) << longNames;
        for (int i = 1; i <= 6; ++i) {
            std::string number = std::to_string(i);
            std::string line = longNames ? "C:\\a long name\\sub " + number : "C:\\ALONGN~1\\SUB" + number + "~1";
            line.resize(30, ' ');
            EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line << " in " << ::testing::PrintToString(shown);
        }
    }
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
