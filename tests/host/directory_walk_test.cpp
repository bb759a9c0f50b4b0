// The directory walk on the simulated PC: what is listed and counted, the
// breadth-first order, the progress line, trees beyond the old 300-entry
// table, a full directory pool, Esc at any moment and the current directory
// afterwards.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "disk/directory_walk.h"
#include "platform/sim/sim_pc.h"
#include "services/console/console.h"
#include "services/runtime/program_end.h"
#include "services/runtime/text_functions.h"
#include "tests/host/test_support.h"

namespace {

using test_support::CaseName;
using test_support::Ah;
using test_support::IsFindFirst;
using test_support::IsFindNext;
using test_support::DosPathArgument;
using test_support::ErrorLine;
using test_support::RunWithServices;
using test_support::Str;

constexpr uint8_t DIRECTORY = 0x10;
constexpr uint8_t ESC_ASCII = 0x1B;

struct Entry {
    std::string path;
    int64_t sizeBytes;  // -1: a directory
    uint8_t attributes;
};

Entry Dir(const std::string& path, uint8_t attributes = DIRECTORY) { return {path, -1, attributes}; }
Entry File(const std::string& path, int64_t sizeBytes, uint8_t attributes = 0x20) { return {path, sizeBytes, attributes}; }

void BuildTree(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        if (e.sizeBytes < 0) SimAddDirectory(e.path, e.attributes);
        else SimAddFile(e.path, static_cast<uint32_t>(e.sizeBytes), e.attributes);
    }
}

// The directory a search of the walk is for: it searches every directory it
// lists by its full path and "*.*", in the order listed; "" for any other
// call.
std::string SearchedDirectory(const MachineRegisters& frame) {
    if (!IsFindFirst(frame)) return "";
    std::string mask = DosPathArgument(frame);
    if (mask.size() < 3 || mask.compare(mask.size() - 3, 3, "*.*") != 0) return "";
    return mask.substr(0, mask.size() - 3);
}

void RecordSearchedDirectories(std::vector<std::string>& into) {
    SimInstallForeignHandler(0x21, [&into](MachineRegisters& frame) {
        std::string directory = SearchedDirectory(frame);
        if (!directory.empty()) into.push_back(directory);
        return true;
    });
}

// ---------------------------------------------------------------------------
// What is listed and counted

struct WalkCase {
    const char* name;
    const char* start;
    std::vector<Entry> tree;
    std::vector<std::string> listed;  // entries 0 to subdirectoryCount
    int64_t startDirectoryBytes;
    int64_t treeBytes;
    bool leftOut = false;  // the report must say "at least"
    std::string refused = "";  // a search DOS fails ("path not found")
    // Each listed directory's whole tree once summed, in list order: its
    // bytes, the directories below it, "+" when those are lower bounds and
    // "!" when its own files could not be searched.
    std::vector<std::string> sums = {};
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

const WalkCase WALK_CASES[] = {
    {"RootStart",
     "C:\\",
     {File("C:\\A.TXT", 100), Dir("C:\\X"), File("C:\\X\\B.TXT", 20), Dir("C:\\Y")},
     {"C:\\", "C:\\X\\", "C:\\Y\\"},
     100,
     120,
     false,
     "",
     {"120 2", "20 0", "0 0"}},
    {"NoSubdirectories",
     "C:\\WORK",
     {File("C:\\OTHER.TXT", 1000), File("C:\\WORK\\A", 10), File("C:\\WORK\\B.DAT", 5)},
     {"C:\\WORK\\"},
     15,
     15},
    {"BreadthFirst",
     "C:\\W",
     {Dir("C:\\W\\A"), Dir("C:\\W\\B"), Dir("C:\\W\\A\\A1"), Dir("C:\\W\\A\\A2"), Dir("C:\\W\\B\\B1"),
      Dir("C:\\W\\A\\A1\\DEEP"), File("C:\\W\\F", 1), File("C:\\W\\A\\A1\\DEEP\\F", 2), File("C:\\W\\B\\B1\\F", 4)},
     {"C:\\W\\", "C:\\W\\A\\", "C:\\W\\B\\", "C:\\W\\A\\A1\\", "C:\\W\\A\\A2\\", "C:\\W\\B\\B1\\",
      "C:\\W\\A\\A1\\DEEP\\"},
     1,
     7,
     false,
     "",
     {"7 6", "2 3", "4 1", "2 1", "0 0", "4 0", "2 0"}},
    {"OnlyPlainDirectoriesAreEntered",
     "C:\\W",
     {Dir("C:\\W\\PLAIN"), Dir("C:\\W\\ARCH", 0x30), Dir("C:\\W\\RO", 0x11), Dir("C:\\W\\HID", 0x12),
      Dir("C:\\W\\SYS", 0x14), Dir("C:\\W\\HID\\INNER"), File("C:\\W\\PLAIN\\F", 1), File("C:\\W\\ARCH\\F", 2),
      File("C:\\W\\RO\\F", 4), File("C:\\W\\HID\\F", 8), File("C:\\W\\SYS\\F", 16), File("C:\\W\\HID\\INNER\\F", 32)},
     {"C:\\W\\", "C:\\W\\PLAIN\\", "C:\\W\\ARCH\\"},
     0,
     3},
    {"HiddenAndSystemFilesAreNotCounted",
     "C:\\W",
     {File("C:\\W\\NORMAL", 1, 0x00), File("C:\\W\\ARCHIVE", 10, 0x20), File("C:\\W\\RDONLY", 100, 0x21),
      File("C:\\W\\HIDDEN", 1000, 0x22), File("C:\\W\\SYSTEM", 10000, 0x24), Dir("C:\\W\\S"),
      File("C:\\W\\S\\HIDDEN", 5000, 0x02), File("C:\\W\\S\\SHOWN", 3, 0x00)},
     {"C:\\W\\", "C:\\W\\S\\"},
     111,
     114},
    // Files before, between and after the subdirectories, at every level: each
    // is counted once, in its own directory's figure.
    {"FilesAndSubdirectoriesMixed",
     "C:\\W",
     {File("C:\\W\\F1", 1), Dir("C:\\W\\A"), File("C:\\W\\F2", 2), Dir("C:\\W\\A\\A1"), File("C:\\W\\A\\G1", 4),
      Dir("C:\\W\\B"), File("C:\\W\\A\\A1\\H", 8), File("C:\\W\\F3", 16), File("C:\\W\\B\\K", 32),
      Dir("C:\\W\\A\\RO", 0x11), File("C:\\W\\A\\RO\\X", 64), File("C:\\W\\B\\HID", 128, 0x22), File("C:\\W\\B\\L", 256)},
     {"C:\\W\\", "C:\\W\\A\\", "C:\\W\\B\\", "C:\\W\\A\\A1\\"},
     19,
     319,
     false,
     "",
     {"319 3", "12 1", "288 0", "8 0"}},
    // A directory DOS will not search is listed but adds nothing, and the
    // count says so; the walk goes on with the others.
    {"ADirectoryThatCannotBeSearchedAddsNothing",
     "C:\\W",
     {Dir("C:\\W\\A"), Dir("C:\\W\\B"), File("C:\\W\\A\\F", 1), Dir("C:\\W\\A\\INNER"), File("C:\\W\\B\\F", 2),
      Dir("C:\\W\\B\\C"), File("C:\\W\\B\\C\\F", 4), File("C:\\W\\F", 8)},
     {"C:\\W\\", "C:\\W\\A\\", "C:\\W\\B\\", "C:\\W\\B\\C\\"},
     8,
     14,
     true,
     "C:\\W\\A\\*.*",
     {"14 3+", "0 0+!", "6 1", "4 0"}},
    // Each directory the only child of the one before: every tree is summed
    // before its parent takes it in.
    {"AChainOfOnlyChildren",
     "C:\\W",
     {File("C:\\W\\F", 1), File("C:\\W\\A\\F", 2), File("C:\\W\\A\\B\\F", 4), File("C:\\W\\A\\B\\C\\F", 8),
      Dir("C:\\W\\A\\B\\C\\D")},
     {"C:\\W\\", "C:\\W\\A\\", "C:\\W\\A\\B\\", "C:\\W\\A\\B\\C\\", "C:\\W\\A\\B\\C\\D\\"},
     1,
     15,
     false,
     "",
     {"15 4", "14 3", "12 2", "8 1", "0 0"}},
    {"OneByteFilesCountOneByte",
     "C:\\W",
     {File("C:\\W\\A", 1), File("C:\\W\\B", 1), File("C:\\W\\C", 1), Dir("C:\\W\\S"), File("C:\\W\\S\\D", 1)},
     {"C:\\W\\", "C:\\W\\S\\"},
     3,
     4},
    {"FilesOf2GiBAndMoreDoNotWrap",
     "C:\\W",
     {File("C:\\W\\BIG1", 3000000000LL), Dir("C:\\W\\S"), File("C:\\W\\S\\BIG2", 2000000000LL),
      File("C:\\W\\S\\SMALL", 7)},
     {"C:\\W\\", "C:\\W\\S\\"},
     3000000000LL,
     5000000007LL,
     false,
     "",
     {"5000000007 1", "2000000007 0"}},
    // X:\ and 64 characters is the deepest current directory DOS keeps:
    // what lies deeper is left out, and said to be.
    {"DirectoriesTooDeepToEnterAreSkipped",
     "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF",
     {Dir("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG"),
      Dir("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH"),
      File("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\A", 2),
      File("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH\\B", 4)},
     {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\",
      "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\"},
     0,
     2,
     true,
     "",
     {"2 1+", "2 0+"}},
    // Exactly on the limit: 64 characters after "C:\" are entered and
    // counted, 65 are not.
    {"ADirectoryOfExactly64CharactersIsEntered",
     "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF",
     {Dir("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG.G"), Dir("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\HHHHHHHH.HH"),
      File("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG.G\\A", 2), File("C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\HHHHHHHH.HH\\B", 4)},
     {"C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\", "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG.G\\"},
     0,
     2,
     true},
};

class WalkTest : public ::testing::TestWithParam<WalkCase> {};

std::string SumText(uint32_t record) {
    DirectoryFigures f = ReadFigures(directoryList, record);
    return std::to_string(f.bytes) + " " + std::to_string(f.directories) + (f.partial ? "+" : "") + (f.refused ? "!" : "");
}

TEST_P(WalkTest, ListsCountsAndPutsTheStartDirectoryBack) {
    const WalkCase& c = GetParam();
    SimReset();
    BuildTree(c.tree);
    SimSetCurrentDirectory(c.start);
    std::vector<std::string> listed;
    SimInstallForeignHandler(0x21, [&](MachineRegisters& frame) {
        std::string directory = SearchedDirectory(frame);
        if (!directory.empty()) listed.push_back(directory);
        if (c.refused.empty() || !IsFindFirst(frame) || DosPathArgument(frame) != c.refused) return true;
        frame.ax = 3;
        frame.flags |= CARRY_FLAG;
        return false;
    });
    int changesBefore = SimDosCallCount(0x3B);
    SimRunResult result = RunWithServices([&] { ScanDirectoryTree(); });
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(scanTotals.subdirectoryCount, static_cast<int32_t>(c.listed.size() - 1));
    EXPECT_EQ(scanTotals.startDirectoryBytes, c.startDirectoryBytes);
    EXPECT_EQ(scanTotals.treeBytes, c.treeBytes);
    EXPECT_EQ(scanTotals.listingTruncated, c.leftOut);
    EXPECT_EQ(Str(scanTotals.scanKey), "");
    EXPECT_EQ(SimDosCallCount(0x3B), changesBefore);
    EXPECT_EQ(SimCurrentDirectory('C'), c.start);
    EXPECT_EQ(SimDefaultDrive(), 'C');
    if (c.sums.empty()) return;
    std::vector<std::string> sums;
    RunWithServices([&] {
        SumSubtrees(directoryList);
        for (uint32_t k = 0; k < directoryList.entryCount; ++k) sums.push_back(SumText(IndexEntry(directoryList, k)));
    });
    EXPECT_EQ(sums, c.sums);
}

INSTANTIATE_TEST_SUITE_P(Trees, WalkTest, ::testing::ValuesIn(WALK_CASES), CaseName());

// ---------------------------------------------------------------------------
// The progress line

struct ProgressCase {
    const char* name;
    const char* start;
    std::vector<std::string> directories;  // below the start
    // Row 11 from column 22 as it changes while the directories are searched,
    // before the padding ("": nothing shown yet).
    std::vector<std::string> shown;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

const ProgressCase PROGRESS_CASES[] = {
    {"FiveSubdirectoriesShowNothing", "C:\\W", {"D1", "D2", "D3", "D4", "D5"}, {""}},
    // The start is shown while it is listed, once its sixth turns up.
    {"SixSubdirectoriesShowEachDirectoryAsItIsSearched",
     "C:\\W",
     {"D1", "D2", "D3", "D4", "D5", "D6"},
     {"", "C:\\W", "C:\\W\\D1", "C:\\W\\D2", "C:\\W\\D3", "C:\\W\\D4", "C:\\W\\D5", "C:\\W\\D6"}},
    {"ARootKeepsItsBackslash", "C:\\", {"D1", "D2", "D3", "D4", "D5", "D6"},
     {"", "C:\\", "C:\\D1", "C:\\D2", "C:\\D3", "C:\\D4", "C:\\D5", "C:\\D6"}},
    // The sixth is found in D1, which is shown from then on.
    {"ShownOnceTheSixthIsFound",
     "C:\\W",
     {"D1", "D2", "D1\\E1", "D1\\E2", "D1\\E3", "D1\\E4"},
     {"", "C:\\W\\D1", "C:\\W\\D2", "C:\\W\\D1\\E1", "C:\\W\\D1\\E2", "C:\\W\\D1\\E3", "C:\\W\\D1\\E4"}},
    {"AShorterNameBlanksWhatTheLongerLeft",
     "C:\\W",
     {"LONGNAME.EXT", "D2", "D3", "D4", "D5", "D6"},
     {"", "C:\\W", "C:\\W\\LONGNAME.EXT", "C:\\W\\D2", "C:\\W\\D3", "C:\\W\\D4", "C:\\W\\D5", "C:\\W\\D6"}},
    // 25 characters stand whole; the 28 of its subdirectories are cut.
    {"LongPathsAreCutTo25CharactersAndDots",
     "C:\\AAAAAAAA\\BBBBBBBB\\CCCC",
     {"D1", "D2", "D3", "D4", "D5", "D6"},
     {"", "C:\\AAAAAAAA\\BBBBBBBB\\CCCC", "C:\\AAAAAAAA\\BBBBBBBB\\CCCC..."}},
};

class ProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTest, ShowsEachDirectoryAsItIsSearched) {
    const ProgressCase& c = GetParam();
    SimReset();
    std::string start = c.start;
    if (start.back() != '\\') {
        SimAddDirectory(start);
        start += '\\';
    }
    for (const std::string& d : c.directories) SimAddDirectory(start + d);
    SimSetCurrentDirectory(c.start);
    std::vector<std::string> shown;
    std::vector<std::string> attributes;
    std::set<std::pair<int, int>> cursors;
    SimInstallForeignHandler(0x21, [&](MachineRegisters& frame) {
        if (!IsFindFirst(frame) && !IsFindNext(frame)) return true;
        cursors.insert({SimCursorRow(), SimCursorColumn()});
        std::string text = SimScreenRowText(11).substr(21, 30);
        if (!shown.empty() && shown.back() == text) return true;
        shown.push_back(text);
        std::string row;
        for (int column = 22; column <= 51; ++column) row += SimCellAttribute(11, column) == 0x71 ? 'N' : '?';
        attributes.push_back(row);
        return true;
    });
    RunWithServices([&] {
        SetColour(1, 7);
        ScanDirectoryTree();
    });
    std::vector<std::string> expected;
    for (const std::string& text : c.shown) expected.push_back(text + std::string(30 - text.size(), ' '));
    EXPECT_EQ(shown, expected);
    for (size_t i = 0; i < c.shown.size() && i < attributes.size(); ++i) {
        if (!c.shown[i].empty()) {
            EXPECT_EQ(attributes[i], std::string(30, 'N')) << i;
        }
    }
    // Showing a name moves no cursor.
    EXPECT_EQ(cursors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Trees, ProgressTest, ::testing::ValuesIn(PROGRESS_CASES), CaseName());

// ---------------------------------------------------------------------------
// Large trees

TEST(LargeTree, CountsEveryDirectoryBeyond300) {
    SimReset();
    SimAddDirectory("C:\\BIG");
    for (int i = 1; i <= 400; ++i) {
        std::string name = "C:\\BIG\\D" + std::to_string(1000 + i);
        SimAddDirectory(name);
        SimAddFile(name + "\\F", 1);
    }
    for (int i = 1; i <= 20; ++i) {
        std::string name = "C:\\BIG\\D" + std::to_string(1000 + i) + "\\INNER";
        SimAddDirectory(name);
        SimAddFile(name + "\\F", 10);
    }
    SimSetCurrentDirectory("C:\\BIG");
    std::vector<std::string> listed;
    RecordSearchedDirectories(listed);
    RunWithServices([&] { ScanDirectoryTree(); });
    ASSERT_EQ(listed.size(), 421u);
    EXPECT_EQ(scanTotals.subdirectoryCount, 420);
    EXPECT_EQ(scanTotals.treeBytes, 400 + 200);
    EXPECT_EQ(scanTotals.startDirectoryBytes, 0);
    EXPECT_FALSE(scanTotals.listingTruncated);
    EXPECT_EQ(listed[301], "C:\\BIG\\D1301\\");
    EXPECT_EQ(listed[420], "C:\\BIG\\D1020\\INNER\\");
    EXPECT_EQ(SimCurrentDirectory('C'), "C:\\BIG");
}

// 48 parents of 46 children each make 2256 directories of 12-character
// names, more than the pool inside the image holds.
std::string FullTreeChild(int j) {
    return "C:\\FULL\\P" + std::to_string(1000000 + j / 46) + ".EXT\\D" + std::to_string(1000000 + j) + ".EXT";
}

void BuildFullTree() {
    SimAddDirectory("C:\\FULL");
    SimAddFile("C:\\FULL\\F", 5);
    for (int p = 0; p < 48; ++p) SimAddDirectory("C:\\FULL\\P" + std::to_string(1000000 + p) + ".EXT");
    for (int j = 0; j < 48 * 46; ++j) {
        SimAddDirectory(FullTreeChild(j));
        SimAddFile(FullTreeChild(j) + "\\F", 1);
    }
    SimAddDirectory("C:\\SMALL\\S");
    SimSetCurrentDirectory("C:\\FULL");
}

// The sim's program block when shrunk to its minimum, and the one free
// block above it, its memory control block aside.
constexpr uint16_t FREE_ABOVE_PROGRAM_PARAGRAPHS = 0xA000 - 0x0300 - 0x1810 - 1;

// In the foreground the list lives in a DOS block of its own: the whole tree
// is listed and counted, and the end gives the block back, leaving the one
// free block the shrunk program leaves (nothing is lost in the chain).
TEST(LargeTree, TheForegroundListsIntoADosBlockAndGivesItBackAtTheEnd) {
    SimReset();
    BuildFullTree();
    uint16_t freeDuringScan = 0xFFFF;
    std::vector<std::string> listed;
    RecordSearchedDirectories(listed);
    SimRunResult run = RunWithServices([&] {
        ScanDirectoryTree();
        freeDuringScan = SimLargestFreeParagraphs();
        TerminateProgram(0);
    });
    EXPECT_EQ(run.end, SimEnd::Exited);
    EXPECT_EQ(freeDuringScan, 0);
    EXPECT_FALSE(scanTotals.listingTruncated);
    EXPECT_EQ(scanTotals.subdirectoryCount, 48 + 48 * 46);
    ASSERT_EQ(listed.size(), 1u + 48 + 48 * 46);
    EXPECT_EQ(listed.back(), FullTreeChild(48 * 46 - 1) + "\\");
    EXPECT_EQ(scanTotals.treeBytes, 5 + 48 * 46);
    EXPECT_EQ(SimLargestFreeParagraphs(), FREE_ABOVE_PROGRAM_PARAGRAPHS);
    EXPECT_EQ(SimProgramBlockParagraphs(), 0x1810);
    EXPECT_EQ(SimCurrentDirectory('C'), "C:\\FULL");
}

// Ctrl+Break mid-scan ends the program through the same end, which gives
// the block back too.
TEST(LargeTree, CtrlBreakMidScanGivesTheBlockBack) {
    SimReset();
    BuildFullTree();
    test_support::BreakWhenEntering("C:\\FULL\\P1000003.EXT\\D1000140.EXT");
    SimRunResult run = RunWithServices([&] { ScanDirectoryTree(); });
    EXPECT_NE(run.end, SimEnd::Returned);
    EXPECT_EQ(SimLargestFreeParagraphs(), FREE_ABOVE_PROGRAM_PARAGRAPHS);
    EXPECT_EQ(SimCurrentDirectory('C'), "C:\\FULL");
}

// More directories than a 16-bit count holds: only the host's memory bounds
// the list.
TEST(LargeTree, TheHostListsBeyondSixteenBits) {
    SimReset();
    const int count = 40000;
    for (int i = 0; i < count; ++i) SimAddDirectory("C:\\WIDE\\D" + std::to_string(i / 200) + "\\E" + std::to_string(i % 200));
    SimSetCurrentDirectory("C:\\WIDE");
    std::vector<std::string> listed;
    RecordSearchedDirectories(listed);
    RunWithServices([&] {
        ScanDirectoryTree();
        TerminateProgram(0);
    });
    EXPECT_FALSE(scanTotals.listingTruncated);
    EXPECT_EQ(scanTotals.subdirectoryCount, count / 200 + count);
    ASSERT_EQ(listed.size(), 1u + count / 200 + count);
    EXPECT_EQ(listed.back(), "C:\\WIDE\\D199\\E199\\");
}

// Where DOS has no memory to spare (as around a pop-up, whose memory is the
// interrupted program's) the list stays in the pool inside the image. Each
// record of a 12-character name takes 21 bytes there and 2 of index, entry 0
// ("C:\FULL\") 17 and 2: the pool takes the 48 parents and then children in order (child j is
// entry 49 + j) as far as there is room.
TEST(LargeTree, AFullPoolStopsTheListingAndMarksTheScanPartial) {
    const int held = (DIRECTORY_POOL_BYTES - 19) / 23;
    const int lastChild = held - 49;
    ASSERT_LT(held, 48 + 48 * 46);
    SimReset();
    SimSetProgramMinimumParagraphs(0xA000 - 0x0300);
    BuildFullTree();
    std::vector<std::string> listed;
    RecordSearchedDirectories(listed);
    bool laterTruncated = true;
    int32_t laterCount = 99;
    RunWithServices([&] { ScanDirectoryTree(); });
    EXPECT_TRUE(scanTotals.listingTruncated);
    EXPECT_EQ(scanTotals.subdirectoryCount, held);
    EXPECT_EQ(directoryList.usedBytes, 17u + held * 21u);
    ASSERT_EQ(listed.size(), held + 1u);
    EXPECT_EQ(listed.back(), FullTreeChild(lastChild) + "\\");
    EXPECT_EQ(scanTotals.treeBytes, 5 + lastChild + 1);
    EXPECT_EQ(scanTotals.startDirectoryBytes, 5);
    EXPECT_EQ(SimCurrentDirectory('C'), "C:\\FULL");

    SimSetCurrentDirectory("C:\\SMALL");
    RunWithServices([&] {
        ScanDirectoryTree();
        laterTruncated = scanTotals.listingTruncated;
        laterCount = scanTotals.subdirectoryCount;
    });
    EXPECT_FALSE(laterTruncated);
    EXPECT_EQ(laterCount, 1);
}

// 1,500 directories of 8-character names, 30 parents of 49 children each,
// fit the pool inside the image with their figures and index.
TEST(LargeTree, ThePoolHolds1500DirectoriesOf8CharacterNames) {
    SimReset();
    SimSetProgramMinimumParagraphs(0xA000 - 0x0300);
    for (int i = 0; i < 30 * 49; ++i) {
        SimAddDirectory("C:\\P" + std::to_string(1000000 + i / 49) + "\\D" + std::to_string(1000000 + i));
    }
    SimSetCurrentDirectory("C:\\");
    RunWithServices([&] { ScanDirectoryTree(); });
    EXPECT_EQ(directoryList.roomBytes, 0u);
    EXPECT_FALSE(scanTotals.listingTruncated);
    EXPECT_EQ(scanTotals.subdirectoryCount, 1500);
}

// ---------------------------------------------------------------------------
// The order of a directory's children and the largest files

struct OrderCase {
    const char* name;
    std::vector<Entry> tree;         // below C:\\S
    std::vector<std::string> order;  // S's children, as listed
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

std::vector<Entry> ManyChildren() {
    std::vector<Entry> tree;
    for (int i = 0; i < 120; ++i) {
        std::string name = "C:\\S\\D" + std::to_string(100 + i);
        tree.push_back(Dir(name));
        tree.push_back(File(name + "\\F", (i * 37) % 50));
    }
    return tree;
}

std::vector<std::string> ManyChildrenOrder() {
    std::vector<std::pair<int, std::string>> sized;
    for (int i = 0; i < 120; ++i) sized.push_back({-((i * 37) % 50), "D" + std::to_string(100 + i)});
    std::sort(sized.begin(), sized.end());
    std::vector<std::string> order;
    for (const auto& [bytes, name] : sized) order.push_back(name);
    return order;
}

// Largest tree first, the files of grandchildren included; equal trees by
// name, however they were found.
const OrderCase ORDER_CASES[] = {
    {"LargestFirstTiesByName",
     {Dir("C:\\S\\E"), Dir("C:\\S\\C"), Dir("C:\\S\\B"), Dir("C:\\S\\A"), Dir("C:\\S\\D"),
      File("C:\\S\\E\\F", 30), File("C:\\S\\C\\F", 10), File("C:\\S\\B\\F", 30), File("C:\\S\\A\\F", 10),
      Dir("C:\\S\\D\\IN"), File("C:\\S\\D\\IN\\F", 20), File("C:\\S\\F", 99)},
     {"B", "E", "D", "A", "C"}},
    {"EmptyDirectoriesLast", {Dir("C:\\S\\Z"), Dir("C:\\S\\Y"), File("C:\\S\\Z\\F", 0), File("C:\\S\\Y\\F", 1)}, {"Y", "Z"}},
    {"NoChildren", {File("C:\\S\\F", 5)}, {}},
    {"ManyChildren", ManyChildren(), ManyChildrenOrder()},
};

class OrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderTest, ListsTheChildrenLargestFirst) {
    const OrderCase& c = GetParam();
    SimReset();
    SimAddDirectory("C:\\S");
    BuildTree(c.tree);
    SimSetCurrentDirectory("C:\\S");
    std::vector<std::string> first, again;
    RunWithServices([&] {
        ScanDirectoryTree();
        SumSubtrees(directoryList);
        for (std::vector<std::string>* order : {&first, &again}) {
            Children children = SortedChildren(directoryList, 0);
            for (uint32_t i = 0; i < children.count; ++i) {
                uint32_t record = IndexEntry(directoryList, children.first + i);
                EXPECT_EQ(ParentRecord(directoryList, record), 0u);
                order->push_back(Str(RecordName(directoryList, record)));
            }
        }
    });
    EXPECT_EQ(first, c.order);
    EXPECT_EQ(again, c.order);
}

INSTANTIATE_TEST_SUITE_P(Trees, OrderTest, ::testing::ValuesIn(ORDER_CASES), CaseName());

struct LargestCase {
    const char* name;
    std::vector<Entry> tree;          // below C:\\L
    std::vector<std::string> largest;  // path and bytes, in any order
};

void PrintTo(const LargestCase& c, std::ostream* os) { *os << c.name; }

std::vector<Entry> EqualFiles() {
    std::vector<Entry> tree = {Dir("C:\\L\\D")};
    for (int i = 0; i < 12; ++i) tree.push_back(File("C:\\L\\D\\F" + std::to_string(10 + i), 5));
    tree.push_back(File("C:\\L\\D\\SMALL", 4));
    return tree;
}

std::vector<std::string> FirstTenEqual() {
    std::vector<std::string> kept;
    for (int i = 0; i < 10; ++i) kept.push_back("C:\\L\\D\\F" + std::to_string(10 + i) + " 5");
    return kept;
}

std::vector<Entry> ZerosThenLarger() {
    std::vector<Entry> tree;
    for (int i = 0; i < 10; ++i) tree.push_back(File("C:\\L\\Z" + std::to_string(i), 0));
    tree.push_back(Dir("C:\\L\\S"));
    tree.push_back(File("C:\\L\\S\\ONE", 1));
    tree.push_back(File("C:\\L\\S\\BIG", 3000000000LL));
    return tree;
}

// Of equal sizes the first found stay; a table not yet full takes
// anything, zero-byte files too; hidden files are not counted anywhere.
const LargestCase LARGEST_CASES[] = {
    {"FewerThanTen", {File("C:\\L\\A", 7), Dir("C:\\L\\S"), File("C:\\L\\S\\B", 9), File("C:\\L\\S\\H", 90, 0x22)},
     {"C:\\L\\A 7", "C:\\L\\S\\B 9"}},
    {"EqualSizesFirstFoundStay", EqualFiles(), FirstTenEqual()},
    {"ZeroByteFilesGiveWay", ZerosThenLarger(),
     {"C:\\L\\Z2 0", "C:\\L\\Z3 0", "C:\\L\\Z4 0", "C:\\L\\Z5 0", "C:\\L\\Z6 0", "C:\\L\\Z7 0",
      "C:\\L\\Z8 0", "C:\\L\\Z9 0", "C:\\L\\S\\ONE 1", "C:\\L\\S\\BIG 3000000000"}},
    {"NoFiles", {Dir("C:\\L\\E")}, {}},
};

class LargestTest : public ::testing::TestWithParam<LargestCase> {};

TEST_P(LargestTest, KeepsTheTenLargestFilesOfTheTree) {
    const LargestCase& c = GetParam();
    SimReset();
    SimAddDirectory("C:\\L");
    BuildTree(c.tree);
    SimSetCurrentDirectory("C:\\L");
    std::multiset<std::string> kept;
    RunWithServices([&] {
        ScanDirectoryTree();
        const LargestFiles& largest = scanTotals.largest;
        for (int16_t i = 0; i < largest.count; ++i) {
            const LargeFile& file = largest.files[i];
            std::string directory = Str(DirectoryPath(directoryList, file.directory));
            if (directory.back() != '\\') directory += '\\';
            kept.insert(directory + reinterpret_cast<const char*>(file.name) + " " + std::to_string(file.bytes));
        }
    });
    EXPECT_EQ(kept, std::multiset<std::string>(c.largest.begin(), c.largest.end()));
}

INSTANTIATE_TEST_SUITE_P(Trees, LargestTest, ::testing::ValuesIn(LARGEST_CASES), CaseName());

// ---------------------------------------------------------------------------
// Keys during the scan

// C:\W holds F and the directories A (40 files of one byte), E (empty) and B.
const std::vector<Entry> KEY_TREE = [] {
    std::vector<Entry> tree = {File("C:\\W\\F", 7), Dir("C:\\W\\A"), Dir("C:\\W\\E"), Dir("C:\\W\\B"),
                               File("C:\\W\\B\\F", 300)};
    for (int i = 0; i < 40; ++i) tree.push_back(File("C:\\W\\A\\F" + std::to_string(i), 1));
    return tree;
}();

struct EscapeCase {
    const char* name;
    const char* escAtSearchOf;  // "": Esc already waiting when the scan starts
    int64_t startDirectoryBytes;
    int64_t treeBytes;
    std::vector<std::string> searched;  // every search the walk made
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

// The keyboard is looked at after each directory and after every 16 names
// within one: Esc stops the walk there, also in the middle of a long
// directory (16 of A's 40 files counted) and after an empty one.
const EscapeCase ESCAPE_CASES[] = {
    {"WaitingWhenTheScanStarts", "", 7, 7, {"C:\\W\\*.*"}},
    {"InTheMiddleOfADirectory", "C:\\W\\A\\*.*", 7, 23, {"C:\\W\\*.*", "C:\\W\\A\\*.*"}},
    {"InAnEmptyDirectory", "C:\\W\\E\\*.*", 7, 47, {"C:\\W\\*.*", "C:\\W\\A\\*.*", "C:\\W\\E\\*.*"}},
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, AbandonsTheScanAtOnceInTheStartDirectory) {
    const EscapeCase& c = GetParam();
    SimReset();
    BuildTree(KEY_TREE);
    SimSetCurrentDirectory("C:\\W");
    std::string escAt = c.escAtSearchOf;
    std::vector<std::string> searched;
    SimInstallForeignHandler(0x21, [&](MachineRegisters& frame) {
        if (!IsFindFirst(frame)) return true;
        searched.push_back(DosPathArgument(frame));
        if (!escAt.empty() && searched.back() == escAt) SimPushBiosKey(ESC_ASCII, sim_scan::ESC);
        return true;
    });
    int changesBefore = SimDosCallCount(0x3B);
    RunWithServices([&] {
        if (escAt.empty()) SimPushBiosKey(ESC_ASCII, sim_scan::ESC);
        ScanDirectoryTree();
    });
    EXPECT_EQ(CharCodeOrMinusOne(scanTotals.scanKey), 27);
    EXPECT_EQ(scanTotals.startDirectoryBytes, c.startDirectoryBytes);
    EXPECT_EQ(scanTotals.treeBytes, c.treeBytes);
    EXPECT_EQ(searched, c.searched);
    EXPECT_EQ(SimDosCallCount(0x3B), changesBefore);
    EXPECT_EQ(SimCurrentDirectory('C'), "C:\\W");
}

INSTANTIATE_TEST_SUITE_P(Keys, EscapeTest, ::testing::ValuesIn(ESCAPE_CASES), CaseName());

TEST(ScanKeys, OtherKeysAreConsumedWithoutEffect) {
    SimReset();
    BuildTree(KEY_TREE);
    SimSetCurrentDirectory("C:\\W");
    RunWithServices([&] {
        SimPushBiosKey('x', 0x2D);
        SimPushBiosKey(0, sim_scan::F1);
        SimPushBiosKey('u', sim_scan::U);
        ScanDirectoryTree();
    });
    EXPECT_EQ(scanTotals.subdirectoryCount, 3);
    EXPECT_EQ(scanTotals.treeBytes, 347);
    EXPECT_EQ(Str(scanTotals.scanKey), "");
    EXPECT_TRUE(SimBiosKeyBuffer().empty());
}

}  // namespace
