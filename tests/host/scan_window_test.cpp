// The scanning window cell by cell, its title cut before the corner.
#include <gtest/gtest.h>

#include <stdint.h>

#include <ostream>
#include <string>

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

}  // namespace
