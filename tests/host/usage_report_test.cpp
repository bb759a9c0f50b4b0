// The scanning window, the usage report and the maker line, cell by cell on
// the simulated PC, and the percentage texts.
#include <gtest/gtest.h>

#include <stdint.h>

#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "disk/directory_walk.h"
#include "disk/usage_report.h"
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
using test_support::Str;

ScanTotals Totals(int16_t subdirectories, int64_t startDirectoryBytes, int64_t treeBytes, bool truncated = false) {
    ScanTotals totals;
    totals.subdirectoryCount = subdirectories;
    totals.startDirectoryBytes = startDirectoryBytes;
    totals.treeBytes = treeBytes;
    totals.listingTruncated = truncated;
    return totals;
}

// The report over drive C: of `geometry`, the scan having started in C:\WORK;
// the colour in force afterwards into `attributeAfter`.
SimRunResult ShowReportOn(const SimGeometry& geometry, const ScanTotals& totals, int16_t residentMode,
                          uint8_t* attributeAfter = nullptr) {
    SimReset();
    SimAddVolume('C', geometry);
    SimAddDirectory("C:\\WORK");
    SimSetCurrentDirectory("C:\\WORK");
    return RunWithServices([&] {
        ShowUsageReport(totals, residentMode);
        if (attributeAfter) *attributeAfter = console.attribute;
    });
}

// ---------------------------------------------------------------------------
// The windows, cell by cell

// 40,960,000 bytes in all, half free; 1,234,567 bytes here (3.01%) and
// 15,344,000 in the tree (37.46%), which shows as 37.5.
TEST(UsageReport, KnownFiguresCellByCell) {
    uint8_t attributeAfter = 0;
    SimRunResult result = ShowReportOn(Geometry(4, 512, 20000, 10000), Totals(7, 1234567, 15344000), 0,
                                       &attributeAfter);
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    Picture expected;
    expected.Frame(7, 18, 15, 62, " Dir: C:\\WORK ", 0x74);
    expected.Dividers(18, 62);
    expected.Put(8, 20, "Total Space on Disk:  40,960,000  100.0%", 0x71);
    expected.Put(9, 20, "Free  Space on Disk:  20,480,000   50.0%", 0x71);
    expected.Put(11, 20, "  Current Directory:   1,234,567    3.0%", 0x71);
    expected.Put(12, 20, "  8 Directories use:  15,344,000   37.5%", 0x71);
    expected.Put(14, 27, "<Enter> = List   <Esc> = Exit", 0x78);
    ExpectScreen(expected);
    EXPECT_EQ(attributeAfter, 0x71);
}

// The widest report: a disk of 2^30-byte clusters, 2^32 - 1 of them (25
// columns with the commas, 14 more than "###,###,###") and 1000 directories
// (one column more). The window grows by 15 columns, 7 to the left and 8 to
// the right, and everything in it moves along whole.
TEST(UsageReport, WideFiguresWidenTheWindowCellByCell) {
    SimGeometry g = Geometry(32768, 32768, 65535, 0);
    g.extendedTotalClusters = 0xFFFFFFFFu;
    g.extendedFreeClusters = 0x80000000u;
    const int64_t total = (int64_t{1} << 30) * 0xFFFFFFFFll;
    SimRunResult result = ShowReportOn(g, Totals(999, 1234567, total / 4), -1);
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    Picture expected;
    expected.Frame(7, 11, 15, 70, " Dir: C:\\WORK ", 0x74);
    expected.Dividers(11, 70);
    expected.Put(8, 13, " Total Space on Disk: 4,611,686,017,353,646,080  100.0%", 0x71);
    expected.Put(9, 13, " Free  Space on Disk: 2,305,843,009,213,693,950   50.0%", 0x71);
    expected.Put(11, 13, "   Current Directory:                 1,234,567    0.1%", 0x71);
    expected.Put(12, 13, "1000 Directories use: 1,152,921,504,338,411,520   25.0%", 0x71);
    expected.Put(14, 21, "<Enter>=List  <Esc>=Exit  <U>=Un-Install", 0x78);
    ExpectScreen(expected);
}

// A start directory of `length` characters: 8-character names, the last one
// shorter (DirectoryOfLength), over the report's 43 columns between its corners.
struct LongTitleCase {
    const char* name;
    size_t length;  // of the start directory
};

void PrintTo(const LongTitleCase& c, std::ostream* os) { *os << c.name; }

// The report's title holds 36 characters of a directory; one more is cut, and
// the deepest directories DOS keeps too.
const LongTitleCase LONG_TITLE_CASES[] = {
    {"Full", 36}, {"Cut", 37}, {"OverBothBorders", 61}, {"Deep", 70},
};

class ReportTitleTest : public ::testing::TestWithParam<LongTitleCase> {};

TEST_P(ReportTitleTest, TheTitleEndsBeforeTheCornerAndTheFrameIsWhole) {
    const LongTitleCase& c = GetParam();
    const std::string start = DirectoryOfLength(c.length);
    ASSERT_EQ(start.size(), c.length) << start;
    SimReset();
    SimAddVolume('C', Geometry(4, 512, 20000, 10000));
    SimAddDirectory(start);
    SimSetCurrentDirectory(start);
    SimRunResult result = RunWithServices([&] { ShowUsageReport(Totals(7, 1234567, 15344000), 0); });
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    Picture expected;
    expected.Frame(7, 18, 15, 62, TitleBetween(" Dir: " + start + " ", 43), 0x74);
    expected.Dividers(18, 62);
    expected.Put(8, 20, "Total Space on Disk:  40,960,000  100.0%", 0x71);
    expected.Put(9, 20, "Free  Space on Disk:  20,480,000   50.0%", 0x71);
    expected.Put(11, 20, "  Current Directory:   1,234,567    3.0%", 0x71);
    expected.Put(12, 20, "  8 Directories use:  15,344,000   37.5%", 0x71);
    expected.Put(14, 27, "<Enter> = List   <Esc> = Exit", 0x78);
    ExpectScreen(expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReportTitleTest, ::testing::ValuesIn(LONG_TITLE_CASES), CaseName());

TEST(MakerLine, FortyCharactersCentredInDarkGreyWithTheYear) {
    SimReset();
    SimSetDate(2031, 5, 1);
    std::string shown;
    RunWithServices([&] { ShowMakerLine(13); });
    shown = SimScreenRowText(13).substr(20, 40);
    EXPECT_EQ(static_cast<uint8_t>(shown.front()), 0x15);
    EXPECT_EQ(static_cast<uint8_t>(shown.back()), 0x15);
    EXPECT_NE(shown.find("2031"), std::string::npos) << shown;
    for (int column = 21; column <= 60; ++column) EXPECT_EQ(SimCellAttribute(13, column), 0x08) << column;
    EXPECT_EQ(SimCellChar(13, 20), ' ');
    EXPECT_EQ(SimCellAttribute(13, 20), 0x07);
    EXPECT_EQ(SimCellChar(13, 61), ' ');
    EXPECT_EQ(SimCellAttribute(13, 61), 0x07);
}

// ---------------------------------------------------------------------------
// Report lines for other figures: the text from column 20 (or the legend's
// own column) to the end of what was printed.

struct LineCase {
    const char* name;
    SimGeometry geometry;
    ScanTotals totals;
    int16_t residentMode;
    int row;
    int column;
    const char* text;
    uint8_t attribute;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const SimGeometry DISK_40M = Geometry(4, 512, 20000, 10000);
const SimGeometry FLOPPY = Geometry(1, 512, 2847, 2371);        // 1,457,664 bytes, 1,213,952 free
const SimGeometry EMPTY_DISK = Geometry(4, 512, 20000, 20000);
const SimGeometry DISK_2G = Geometry(64, 512, 65535, 0);        // 2,147,450,880 bytes

// 10^12 bytes through 7303h: 244,140,625 clusters of 4 KB; function 36h
// gives what a DOS gives there, 65535 clusters of 32 KB.
SimGeometry Disk1T(SimExtendedFreeSpace kind) {
    SimGeometry g = Geometry(64, 512, 65535, 0);
    g.extendedFreeSpace = kind;
    g.extendedTotalClusters = 244140625;
    g.extendedFreeClusters = 1;
    return g;
}
const SimGeometry DISK_1T = [] {
    SimGeometry g = Disk1T(SimExtendedFreeSpace::Answered);
    g.sectorsPerCluster = 8;
    return g;
}();
const SimGeometry DISK_1T_OLD_DOS = Disk1T(SimExtendedFreeSpace::Unknown);

const LineCase LINE_CASES[] = {
    {"EmptyStartDirectoryShowsTheFloor", DISK_40M, Totals(0, 0, 0), 0, 11, 20,
     "  Current Directory:           0    0.1%", 0x71},
    {"FloppyTotal", FLOPPY, Totals(0, 0, 0), 0, 8, 20, "Total Space on Disk:   1,457,664  100.0%", 0x71},
    {"FloppyFree", FLOPPY, Totals(0, 0, 0), 0, 9, 20, "Free  Space on Disk:   1,213,952   83.3%", 0x71},
    // 100.0 passes "##.#": the percentage fields widen by a column, the
    // window too (the extra column on its right), and the disk's own line
    // stays aligned with the rest.
    {"EmptyDiskWidensThePercentages", EMPTY_DISK, Totals(0, 0, 0), 0, 9, 20,
     "Free  Space on Disk:  40,960,000   100.0%", 0x71},
    {"EmptyDiskTotalAligned", EMPTY_DISK, Totals(0, 0, 0), 0, 8, 20, "Total Space on Disk:  40,960,000   100.0%",
     0x71},
    // A host tree that reaches into other file systems can pass its disk.
    {"TreeOfTwelveHundredPercent", DISK_40M, Totals(3, 0, 491520000), 0, 12, 19,
     "  4 Directories use: 491,520,000   1200.0%", 0x71},
    {"ThreeSubdirectoriesCountFour", DISK_40M, Totals(3, 10, 20), 0, 12, 20,
     "  4 Directories use:          20    0.1%", 0x71},
    // A figure that passes "###,###,###" widens every byte field to
    // "#,###,###,###,###" and the window by 6 columns, 3 on each side: the
    // lines start at column 17.
    {"TotalOfABillionAndMoreWidensTheFields", DISK_2G, Totals(0, 0, 0), 0, 8, 17,
     "Total Space on Disk:     2,147,450,880  100.0%", 0x71},
    {"FreeLineWidenedAlike", DISK_2G, Totals(0, 0, 0), 0, 9, 17, "Free  Space on Disk:                 0    0.1%",
     0x71},
    {"StartDirectoryOfExactlyABillion", DISK_2G, Totals(0, 1000000000, 1000000000), 0, 11, 17,
     "  Current Directory:     1,000,000,000   46.6%", 0x71},
    {"TreeOfABillionAndMore", DISK_2G, Totals(7, 0, 1234567890), 0, 12, 17,
     "  8 Directories use:     1,234,567,890   57.5%", 0x71},
    {"ADiskOf1TBFrom7303h", DISK_1T, Totals(7, 0, 0), 0, 8, 17, "Total Space on Disk: 1,000,000,000,000  100.0%",
     0x71},
    // 7303h unknown: function 36h's figures, clamped as DOS clamps them.
    {"WithoutTheCallFunction36hServes", DISK_1T_OLD_DOS, Totals(7, 0, 0), 0, 8, 17,
     "Total Space on Disk:     2,147,450,880  100.0%", 0x71},
    // A count of 1000 or more takes a column more, and every label moves
    // with it; the byte fields keep their width.
    {"ACountOf1000WidensItsField", DISK_40M, Totals(999, 0, 0), 0, 12, 20,
     "1000 Directories use:           0    0.1%", 0x71},
    {"OtherLabelsMoveWithTheCount", DISK_40M, Totals(999, 0, 0), 0, 8, 20,
     " Total Space on Disk:  40,960,000  100.0%", 0x71},
    {"ACountOf10000", DISK_40M, Totals(12344, 0, 0), 0, 12, 19, "12345 Directories use:           0    0.1%",
     0x71},
    {"PartialListingMarksTheCount", DISK_40M, Totals(7, 0, 2188, true), 0, 12, 20,
     "  8+Directories use:       2,188    0.1%", 0x71},
    {"ForegroundLegend", DISK_40M, Totals(0, 0, 0), 0, 14, 27, "<Enter> = List   <Esc> = Exit", 0x78},
    {"ResidentLegend", DISK_40M, Totals(0, 0, 0), -1, 14, 21, "<Enter>=List  <Esc>=Exit  <U>=Un-Install", 0x78},
};

class ReportLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReportLineTest, ShowsTheLineWhereItBelongs) {
    const LineCase& c = GetParam();
    SimRunResult result = ShowReportOn(c.geometry, c.totals, c.residentMode);
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    std::string text = c.text;
    int last = c.column + static_cast<int>(text.size()) - 1;
    EXPECT_EQ(SimScreenRowText(c.row).substr(c.column - 1, text.size()), text);
    for (int column = c.column; column <= last; ++column) EXPECT_EQ(SimCellAttribute(c.row, column), c.attribute) << column;
    // What follows the line is the window's own: its side or its blank interior.
    if (last < 62) {
        EXPECT_EQ(SimCellAttribute(c.row, last + 1), 0x74);
    }
}

INSTANTIATE_TEST_SUITE_P(Figures, ReportLineTest, ::testing::ValuesIn(LINE_CASES), CaseName());

// ---------------------------------------------------------------------------
// Percentages

struct PercentCase {
    int64_t part;
    int64_t total;
    const char* text;
};

const PercentCase PERCENT_CASES[] = {
    {0, 40960000, " 0.1"},                       // never below the floor
    {15344000, 40960000, "37.5"},                // 37.46
    {1213952, 1457664, "83.3"},
    {527, 10000, " 5.3"},
    {4500, 10000, "45.0"},
    {1457664, 1457664, "%100.0"},
    {99960, 100000, "%100.0"},
    {3000000000LL, 2147450880, "%139.7"},        // a sum beyond 2 GiB keeps its value
    {5, 0, " 0.1"},                              // a drive that reports nothing
    {5, -1, " 0.1"},                             // or an invalid one
};

TEST(FormatPercent, OneDecimalWithTheFloorAndOverflow) {
    SimReset();
    for (const PercentCase& c : PERCENT_CASES) {
        std::string text;
        RunWithServices([&] { text = Str(FormatPercent(c.part, c.total)); });
        EXPECT_EQ(text, c.text) << c.part << " of " << c.total;
    }
}

}  // namespace
