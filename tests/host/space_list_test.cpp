// The list of where the space went on the simulated PC: the window over a
// scanned tree, its moves, down into a directory and back up, the largest
// files, and the "+" of figures that are lower bounds.
#include <gtest/gtest.h>

#include <stdint.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "disk/directory_walk.h"
#include "disk/space_list.h"
#include "platform/sim/sim_pc.h"
#include "tests/host/buffer_keys.h"
#include "tests/host/test_support.h"

namespace {

using test_support::Ah;
using test_support::IsFindFirst;
using test_support::IsFindNext;
using test_support::CaseName;
using test_support::DosPathArgument;
using test_support::ErrorLine;
using test_support::RunWithServices;

using namespace buffer_keys;

constexpr int FIRST_LINE_ROW = 4;
constexpr int KEYS_ROW = 21;
constexpr uint8_t SELECTED = 0x1F;

// C:\W: 100 bytes of its own, BIG (5,000 and IN's 1,000 below it), MID and
// MID2 of 2,000 each, EMPTY, and LOCKED, which DOS will not search.
void BuildTree() {
    SimAddFile("C:\\W\\F", 100);
    SimAddFile("C:\\W\\BIG\\A.DAT", 5000);
    SimAddFile("C:\\W\\BIG\\IN\\B.DAT", 1000);
    SimAddFile("C:\\W\\MID2\\C.DAT", 2000);
    SimAddFile("C:\\W\\MID\\D.DAT", 2000);
    SimAddDirectory("C:\\W\\EMPTY");
    SimAddDirectory("C:\\W\\LOCKED");
    SimAddFile("C:\\W\\LOCKED\\E.DAT", 7);
    SimAddFile("C:\\W\\BIG\\IN\\ZERO", 0);
    SimSetCurrentDirectory("C:\\W");
}

void BuildWideTree() {
    for (int i = 0; i < 40; ++i) SimAddFile("C:\\W\\D" + std::to_string(10 + i) + "\\F", 1000 - i);
    SimSetCurrentDirectory("C:\\W");
}

// One file whose path, 49 characters, is longer than its field.
const char DEEP_FILE[] = "C:\\W\\LONGNAM1\\LONGNAM2\\LONGNAM3\\LONGNAM4\\FILE.DAT";

void BuildDeepTree() {
    SimAddFile(DEEP_FILE, 1000);
    SimSetCurrentDirectory("C:\\W");
}

std::string Right(const std::string& text, size_t columns) { return std::string(columns - text.size(), ' ') + text; }
std::string Left(const std::string& text, size_t columns) { return text + std::string(columns - text.size(), ' '); }

// A line as the window shows it: the name, the bytes ("+" after a lower
// bound), the share of the disk, a bar of `full` cells of 20 and the
// directory count ("" for the directory's own files).
std::string DirectoryRow(const std::string& name, const std::string& bytes, const std::string& full, int cells,
                         const std::string& count) {
    std::string bar = std::string(cells, '\xDB') + std::string(20 - cells, '\xB0');
    std::string plus = full == "+" ? "+" : " ";
    std::string line = Left(name, 12) + " " + Right(bytes, 15) + plus + "  0.1% " + bar + Right(count, 7);
    while (line.back() == ' ') line.pop_back();
    return line;
}

std::string FileRow(const std::string& path, const std::string& bytes) {
    return Left(path, 44) + " " + Right(bytes, 15) + "   0.1%";
}

struct ListCase {
    const char* name;
    void (*build)();
    std::vector<Key> keys;  // before the closing Esc
    std::vector<std::pair<int, std::string>> rows;  // row: its text from column 5, trimmed
    int selectedRow;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

const char START_KEYS[] = "<Enter> Open  <Bksp> Up  <Tab> Files  <Esc> Report";

const ListCase LIST_CASES[] = {
    {"OpensOnTheStartDirectoryLargestFirst", BuildTree, {},
     {{3, "C:\\W"},
      {4, DirectoryRow("files here", "100", "", 0, "")},
      {5, DirectoryRow("BIG", "6,000", "", 12, "2")},
      {6, DirectoryRow("MID", "2,000", "", 4, "1")},
      {7, DirectoryRow("MID2", "2,000", "", 4, "1")},
      {8, DirectoryRow("EMPTY", "0", "", 0, "1")},
      {9, DirectoryRow("LOCKED", "0", "+", 0, "1")},
      {10, ""},
      {KEYS_ROW, Left(START_KEYS, 64) + "1-6 of 6"}},
     4},
    {"EnterListsTheSelectedDirectory", BuildTree, {DOWN, ENTER},
     {{3, "C:\\W\\BIG"}, {4, DirectoryRow("files here", "5,000", "", 17, "")}, {5, DirectoryRow("IN", "1,000", "", 3, "1")}, {6, ""}},
     4},
    {"TwoLevelsDown", BuildTree, {DOWN, ENTER, GREY_DOWN, ENTER},
     {{3, "C:\\W\\BIG\\IN"}, {4, DirectoryRow("files here", "1,000", "", 20, "")}, {5, ""},
      {KEYS_ROW, Left(START_KEYS, 64) + "1-1 of 1"}},
     4},
    {"BackspaceComesBackOnTheDirectoryLeft", BuildTree, {DOWN, DOWN, DOWN, ENTER, BACKSPACE},
     {{3, "C:\\W"}, {7, DirectoryRow("MID2", "2,000", "", 4, "1")}}, 7},
    {"LeftGoesUpTwoLevels", BuildTree, {DOWN, ENTER, DOWN, ENTER, LEFT, LEFT},
     {{3, "C:\\W"}}, 5},
    {"NeverAboveTheStartDirectory", BuildTree, {DOWN, BACKSPACE, LEFT}, {{3, "C:\\W"}}, 5},
    {"EnterOnFilesHereStays", BuildTree, {ENTER}, {{3, "C:\\W"}}, 4},
    {"UpAtTheTopStays", BuildTree, {UP, PAGE_UP}, {{4, "files here"}}, 4},
    {"EndAndDownAtTheBottomStay", BuildTree, {END, DOWN, PAGE_DOWN}, {{9, "LOCKED"}}, 9},
    {"TabShowsTheLargestFiles", BuildTree, {TAB},
     {{3, "Largest files"},
      {4, FileRow("C:\\W\\BIG\\A.DAT", "5,000")},
      {5, FileRow("C:\\W\\MID2\\C.DAT", "2,000")},
      {6, FileRow("C:\\W\\MID\\D.DAT", "2,000")},
      {7, FileRow("C:\\W\\BIG\\IN\\B.DAT", "1,000")},
      {8, FileRow("C:\\W\\F", "100")},
      {9, FileRow("C:\\W\\BIG\\IN\\ZERO", "0")},
      {10, ""},
      {KEYS_ROW, Left("<Tab> Directories  <Esc> Report", 64) + "1-6 of 6"}},
     4},
    {"ALongPathKeepsBothEnds", BuildDeepTree, {TAB},
     {{4, FileRow(std::string(DEEP_FILE).substr(0, 20) + "..." + std::string(DEEP_FILE).substr(49 - 21), "1,000")}},
     4},
    {"TabBackToTheDirectories", BuildTree, {DOWN, ENTER, TAB, DOWN, TAB}, {{3, "C:\\W\\BIG"}}, 4},
    {"ScrollsAtTheBottomEdge", BuildWideTree, {END},
     {{4, "D34"}, {19, "D49"}, {KEYS_ROW, Left(START_KEYS, 61) + "26-41 of 41"}}, 19},
    {"PageDownThenUp", BuildWideTree, {PAGE_DOWN, PAGE_DOWN, UP},
     {{4, "D26"}, {KEYS_ROW, Left(START_KEYS, 61) + "18-33 of 41"}}, 18},
    {"HomeScrollsBackToTheTop", BuildWideTree, {END, HOME},
     {{4, "files here"}, {5, "D10"}, {KEYS_ROW, Left(START_KEYS, 61) + " 1-16 of 41"}}, 4},
};

class SpaceListTest : public ::testing::TestWithParam<ListCase> {};

std::string RowFrom5(int row) {
    std::string text = SimScreenRowText(row).substr(4, 73);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST_P(SpaceListTest, ShowsAndMoves) {
    const ListCase& c = GetParam();
    SimReset();
    c.build();
    SimInstallForeignHandler(0x21, [](MachineRegisters& frame) {
        if (!IsFindFirst(frame) || DosPathArgument(frame) != "C:\\W\\LOCKED\\*.*") return true;
        frame.ax = 3;
        frame.flags |= CARRY_FLAG;
        return false;
    });
    SimRunResult result = RunWithServices([&] {
        ScanDirectoryTree();
        for (const Key& key : c.keys) SimPushBiosKey(key.first, key.second);
        SimPushBiosKey(ESC.first, ESC.second);
        ShowSpaceList(directoryList, scanTotals);
    });
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    EXPECT_TRUE(SimBiosKeyBuffer().empty());
    for (const auto& [row, text] : c.rows) {
        if (row == 3) EXPECT_NE(SimScreenRowText(3).find(" " + text + " "), std::string::npos) << SimScreenRowText(3);
        else if (text.size() < 12 && !text.empty()) EXPECT_EQ(RowFrom5(row).substr(0, text.size()), text) << "row " << row;
        else EXPECT_EQ(RowFrom5(row), text) << "row " << row;
    }
    for (int row = FIRST_LINE_ROW; row < FIRST_LINE_ROW + 16; ++row) {
        EXPECT_EQ(SimCellAttribute(row, 5) == SELECTED, row == c.selectedRow) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, SpaceListTest, ::testing::ValuesIn(LIST_CASES), CaseName());

// In the pool inside the image a sum stops at 32 bits: two children of
// 3 GiB leave their parent's tree at 4 GiB - 1, less than theirs, and its own
// files at none or more.
TEST(SpaceListPool, SumsCutAt32BitsLeaveTheOwnFilesAtNoneOrMore) {
    SimReset();
    SimSetProgramMinimumParagraphs(0xA000 - 0x0300);
    SimAddFile("C:\\W\\A\\F", 0xC0000000u);
    SimAddFile("C:\\W\\B\\F", 0xC0000000u);
    SimSetCurrentDirectory("C:\\W");
    SimRunResult result = RunWithServices([&] {
        ScanDirectoryTree();
        SimPushBiosKey(ESC.first, ESC.second);
        ShowSpaceList(directoryList, scanTotals);
    });
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    EXPECT_EQ(directoryList.roomBytes, 0u);
    EXPECT_EQ(RowFrom5(FIRST_LINE_ROW), DirectoryRow("files here", "0", "+", 0, ""));
}

}  // namespace
