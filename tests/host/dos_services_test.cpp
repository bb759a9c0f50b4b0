// The DOS layer on the simulated PC: process data, drives and directories,
// the enumeration, deletion, memory image files, the memory block, text
// addresses, and the ends of the program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "services/console/console.h"
#include "services/console/memory_window.h"
#include "services/dos/dos_call.h"
#include "services/dos/dos_drives.h"
#include "services/dos/dos_files.h"
#include "services/residency/program_memory.h"
#include "services/dos/dos_process.h"
#include "services/lifetime.h"
#include "services/runtime/program_end.h"
#include "services/runtime/fatal_error.h"
#include "services/runtime/text.h"
#include "tests/host/test_support.h"

namespace {

using test_support::ErrorLine;
using test_support::RunWithServices;
using test_support::ScreenBytes;
using test_support::Str;

// Runs the body and tells how the program ended: "" when it just returned,
// else what the error line says ("Error 53") or "ended" for a plain end.
template <typename Body>
std::string Outcome(Body body) {
    SimRunResult result = RunWithServices(body);
    if (result.end == SimEnd::Returned) return "";
    std::string line = ErrorLine();
    return line.empty() ? "ended" : line;
}

// ---------------------------------------------------------------------------
// Command tail and environment

struct TailCase {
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

TEST(CommandTail, DropsLeadingBlanksOnly) {
    for (const TailCase& c : TAIL_CASES) {
        SimReset();
        SimSetCommandTail(c.tail);
        std::string tail = "unset";
        RunWithServices([&] { tail = Str(CommandTail()); });
        EXPECT_EQ(tail, c.expected) << "tail \"" << c.tail << "\"";
    }
}

struct EnvironmentCase {
    std::vector<std::string> entries;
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
// Drives, directories, date

struct CurrentDirectoryCase {
    char defaultDrive;
    std::vector<std::string> currentDirectories;
    const char* argument;
    const char* expected;
};

const CurrentDirectoryCase CURRENT_DIRECTORY_CASES[] = {
    {'C', {}, "", "C:\\"},
    {'C', {"C:\\UTIL\\BIN"}, "", "C:\\UTIL\\BIN"},
    {'C', {"C:\\UTIL\\BIN"}, "c", "C:\\UTIL\\BIN"},
    {'C', {"D:\\GAMES"}, "d:", "D:\\GAMES"},
    {'D', {"D:\\GAMES"}, "", "D:\\GAMES"},
    {'D', {"C:\\UTIL"}, "C:\\ANYTHING", "C:\\UTIL"},  // only the letter counts
};

TEST(CurrentDirectory, GivesLetterColonBackslashAndThePath) {
    for (const CurrentDirectoryCase& c : CURRENT_DIRECTORY_CASES) {
        SimReset();
        SimAddVolume('D');
        SimAddDirectory("C:\\UTIL\\BIN");
        SimAddDirectory("D:\\GAMES");
        for (const std::string& path : c.currentDirectories) SimSetCurrentDirectory(path);
        SimSetDefaultDrive(c.defaultDrive);
        std::string directory = "unset";
        RunWithServices([&] { directory = Str(CurrentDirectory(c.argument)); });
        EXPECT_EQ(directory, c.expected) << "argument \"" << c.argument << "\"";
    }
}

TEST(CurrentDirectory, AMissingDriveIsADosFailure) {
    SimReset();
    EXPECT_EQ(Outcome([] { CurrentDirectory("Q"); }), "Error 68");
}

struct ChangeDriveCase {
    const char* drive;
    const char* outcome;
    char defaultAfter;
};

const ChangeDriveCase CHANGE_DRIVE_CASES[] = {
    {"d", "", 'D'},
    {"D:\\GAMES", "", 'D'},
    {"a", "", 'A'},
    {"", "Error 5", 'C'},
    {"1", "Error 5", 'C'},
    {"[", "Error 5", 'C'},
};

TEST(ChangeDrive, SelectsTheDriveOfTheFirstLetter) {
    for (const ChangeDriveCase& c : CHANGE_DRIVE_CASES) {
        SimReset();
        SimAddVolume('A');
        SimAddVolume('D');
        EXPECT_EQ(Outcome([&] { ChangeDrive(c.drive); }), c.outcome) << c.drive;
        EXPECT_EQ(SimDefaultDrive(), c.defaultAfter) << c.drive;
    }
}

TEST(ChangeDrive, ALetterBeyondTheLastLogicalDriveIsError5) {
    SimReset();
    // The count that function 0Eh answers is DOS's; ask it the same way.
    uint16_t count = 0;
    RunWithServices([&] {
        MachineRegisters regs;
        DosCall(DOS_DEFAULT_DRIVE, regs);
        regs = MachineRegisters{.dx = static_cast<uint16_t>(regs.ax & 0xFF)};
        DosCall(DOS_SELECT_DRIVE, regs);
        count = regs.ax & 0xFF;
    });
    ASSERT_GE(count, 3);
    ASSERT_LE(count, 26);
    if (count < 26) {
        std::string beyond(1, static_cast<char>('A' + count));
        EXPECT_EQ(Outcome([&] { ChangeDrive(beyond.c_str()); }), "Error 5") << beyond;
    }
    std::string last(1, static_cast<char>('A' + count - 1));
    EXPECT_NE(Outcome([&] { ChangeDrive(last.c_str()); }), "Error 5") << last;
}

struct DateCase {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    const char* expected;
};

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

// ---------------------------------------------------------------------------
// Enumeration

// C:\ holds A.TXT, B (read-only), the directories SUB and EMPTY, a hidden and
// a system file; C:\SUB holds X.DAT and the directory DEEP.
void BuildTree() {
    SimAddFile("C:\\A.TXT", 10);
    SimAddFile("C:\\B", 20, 0x21);
    SimAddFile("C:\\HIDDEN.TMP", 30, 0x22);
    SimAddFile("C:\\IO.SYS", 40, 0x27);
    SimAddDirectory("C:\\SUB");
    SimAddDirectory("C:\\EMPTY");
    SimAddFile("C:\\SUB\\X.DAT", 50);
    SimAddDirectory("C:\\SUB\\DEEP");
    SimSetVolumeLabel('C', "DISKLABEL");
}

// The next name as the walk reads it, from the entry DOS wrote; "" past the end.
std::string NextEntry() {
    if (!AdvanceEnumeration()) return "";
    const char* name = reinterpret_cast<const char*>(EnumeratedEntry().name);
    return std::string(name, strnlen(name, sizeof EnumeratedEntry().name));
}

std::vector<std::string> ListAll(const char* mask, int16_t attributes) {
    std::vector<std::string> names;
    RunWithServices([&] {
        for (std::string name = Str(FindFirstEntry(mask, attributes)); !name.empty(); name = NextEntry()) {
            names.push_back(name);
            if (names.size() > 50) break;
        }
    });
    return names;
}

struct EnumerationCase {
    const char* mask;
    int16_t attributes;
    std::vector<std::string> expected;
};

const EnumerationCase ENUMERATION_CASES[] = {
    {"C:\\", 0, {"A.TXT", "B"}},
    {"C:\\", 16, {"A.TXT", "B", "SUB", "EMPTY"}},
    {"C:\\*.*", 16, {"A.TXT", "B", "SUB", "EMPTY"}},
    {"C:\\", 0x17, {"A.TXT", "B", "HIDDEN.TMP", "IO.SYS", "SUB", "EMPTY"}},
    {"C:\\", 1, {"A.TXT", "B"}},                   // read-only selects nothing more
    {"C:\\HIDDEN.TMP", 0, {}},                      // the hidden swap file stays unseen
    {"C:\\HIDDEN.TMP", 2, {"HIDDEN.TMP"}},
    {"C:\\SUB\\", 16, {"X.DAT", "DEEP"}},          // no "." or ".."
    {"C:\\EMPTY\\", 16, {}},                       // only the dots
    {"C:\\NOPE\\", 16, {}},                        // missing path: no error
    {"Q:\\", 16, {}},                              // invalid drive: no error
    {"C:\\*.TXT", 0, {"A.TXT"}},
    {"C:\\SUB\\X.DAT", 0, {"X.DAT"}},
    {"", 16, {}},
};

TEST(Enumeration, ListsWhatTheAttributesSelectWithoutDots) {
    for (const EnumerationCase& c : ENUMERATION_CASES) {
        SimReset();
        BuildTree();
        std::vector<std::string> names = ListAll(c.mask, c.attributes);
        EXPECT_EQ(names, c.expected) << c.mask << " attributes " << c.attributes;
    }
}

TEST(Enumeration, AVolumeLabelSearchGivesTheLabelAlone) {
    SimReset();
    BuildTree();
    std::vector<std::string> names = ListAll("C:\\*.*", 0x18);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].substr(0, 8), "DISKLABE");
}

TEST(Enumeration, AMaskEndingInAColonListsThatDrivesCurrentDirectory) {
    SimReset();
    BuildTree();
    SimSetCurrentDirectory("C:\\SUB");
    EXPECT_EQ(ListAll("C:", 16), (std::vector<std::string>{"X.DAT", "DEEP"}));
}

TEST(Enumeration, ContinuesAfterAnUnrelatedFindFirstInAnotherBuffer) {
    SimReset();
    BuildTree();
    std::vector<std::string> names;
    uint8_t otherBuffer[43] = {};
    std::string otherName;
    RunWithServices([&] {
        names.push_back(Str(FindFirstEntry("C:\\", 16)));
        // The caller's own search in a buffer of its own.
        Text mask = Text("C:\\SUB\\X.DAT") + '\0';
        FindBuffer other;
        SetTransferAddress(other);
        MachineRegisters regs{.cx = 0};
        SetDsDx(regs, mask.Bytes(), static_cast<uint16_t>(mask.Length()));
        DosCall(DOS_FIND_FIRST, regs);
        memcpy(otherBuffer, &other, sizeof otherBuffer);
        otherName = reinterpret_cast<const char*>(otherBuffer + 30);
        for (std::string name = NextEntry(); !name.empty(); name = NextEntry()) names.push_back(name);
    });
    EXPECT_EQ(otherName, "X.DAT");
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B", "SUB", "EMPTY"}));
}

TEST(Enumeration, AfterTheLastEntryEveryCallGivesNothing) {
    SimReset();
    BuildTree();
    std::vector<std::string> after;
    RunWithServices([&] {
        FindFirstEntry("C:\\SUB\\X.DAT", 0);
        for (int i = 0; i < 3; ++i) after.push_back(NextEntry());
    });
    EXPECT_EQ(after, (std::vector<std::string>{"", "", ""}));
}

TEST(Enumeration, ANextEntryBeforeAnySearchIsError5) {
    SimReset();
    EXPECT_EQ(Outcome([] { AdvanceEnumeration(); }), "Error 5");
}

TEST(Enumeration, ADriveThatIsNotReadyGivesNothingAndNoError) {
    SimReset();
    SimGeometry geometry;
    geometry.notReady = true;
    SimAddVolume('A', geometry);
    std::string first = "unset";
    std::string next = "unset";
    std::string outcome = Outcome([&] {
        first = Str(FindFirstEntry("A:\\", 16));
        next = NextEntry();
    });
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(first, "");
    EXPECT_EQ(next, "");
}

// One search call per entry, one more per dot entry skipped, and one for the
// end; the transfer address is set once, as nothing moves it in between.
TEST(Enumeration, EachEntryCostsOneSearchCall) {
    SimReset();
    BuildTree();
    for (int i = 0; i < 20; ++i) SimAddFile("C:\\SUB\\F" + std::to_string(i) + ".DAT", 1);
    int found = 0;
    RunWithServices([&] {
        for (bool on = StartEnumeration("C:\\SUB\\", 16); on; on = AdvanceEnumeration()) ++found;
    });
    EXPECT_EQ(found, 22);
    EXPECT_EQ(SimDosCallCount(0x4E), 1);
    EXPECT_EQ(SimDosCallCount(0x4F), 2 + 21 + 1);  // two dots, 21 more entries, the end
    EXPECT_EQ(SimDosCallCount(0x1A), 1);
}

// ---------------------------------------------------------------------------
// Deletion

struct DeleteCase {
    const char* mask;
    const char* outcome;
    std::vector<std::string> remaining;  // names left in C:\D
};

const DeleteCase DELETE_CASES[] = {
    {"C:\\D\\*.TXT", "", {"B.DAT", "H.TXT", "SUBDIR"}},
    {"C:\\D\\", "", {"H.TXT", "SUBDIR"}},  // "*.*"; hidden files and directories stay
    {"C:\\D\\A1.TXT", "", {"A2.TXT", "B.DAT", "H.TXT", "SUBDIR"}},
    {"C:\\D\\*.XYZ", "Error 53", {"A1.TXT", "A2.TXT", "B.DAT", "H.TXT", "SUBDIR"}},
    {"C:\\D\\H.TXT", "Error 53", {"A1.TXT", "A2.TXT", "B.DAT", "H.TXT", "SUBDIR"}},
    {"", "Error 5", {"A1.TXT", "A2.TXT", "B.DAT", "H.TXT", "SUBDIR"}},
};

TEST(DeleteFiles, DeletesEveryNormalMatch) {
    for (const DeleteCase& c : DELETE_CASES) {
        SimReset();
        SimAddFile("C:\\D\\A1.TXT", 1);
        SimAddFile("C:\\D\\A2.TXT", 2);
        SimAddFile("C:\\D\\B.DAT", 3);
        SimAddFile("C:\\D\\H.TXT", 4, 0x22);
        SimAddDirectory("C:\\D\\SUBDIR");
        EXPECT_EQ(Outcome([&] { DeleteFiles(c.mask); }), c.outcome) << c.mask;
        EXPECT_EQ(SimDirectoryNames("C:\\D"), c.remaining) << c.mask;
    }
}

// The directory part of the mask goes before each name found, also when it
// is only a drive ("A:" with A:'s current directory).
TEST(DeleteFiles, PutsTheMasksDirectoryBeforeTheFoundName) {
    SimReset();
    SimAddVolume('A');
    SimAddFile("A:\\W\\ONE.TMP", 1);
    SimAddFile("A:\\W\\TWO.TMP", 1);
    SimAddFile("C:\\ONE.TMP", 1);
    SimSetCurrentDirectory("A:\\W");
    EXPECT_EQ(Outcome([] { DeleteFiles("A:*.TMP"); }), "");
    EXPECT_EQ(SimDirectoryNames("A:\\W"), std::vector<std::string>{});
    EXPECT_TRUE(SimFileExists("C:\\ONE.TMP"));
}

TEST(DeleteFiles, AReadOnlyFileIsError75) {
    SimReset();
    SimAddFile("C:\\D\\RO.TXT", 1, 0x21);
    EXPECT_EQ(Outcome([] { DeleteFiles("C:\\D\\*.TXT"); }), "Error 75");
    EXPECT_TRUE(SimFileExists("C:\\D\\RO.TXT"));
}

TEST(DeleteFiles, AMissingDirectoryIsPathNotFound) {
    SimReset();
    EXPECT_EQ(Outcome([] { DeleteFiles("C:\\NOPE\\*.*"); }), "Error 76");
}

// ---------------------------------------------------------------------------
// Memory image files

TEST(TrySaveMemoryImage, HeaderDataAndEndByte) {
    SimReset();
    SimWriteScreenText(1, 1, "Hello, image");
    EXPECT_EQ(Outcome([] {
        SetMemorySegment(0xB800);
        EXPECT_TRUE(TrySaveMemoryImage("C:\\SCREEN.IMG", 0, 4000));
    }), "");
    std::vector<uint8_t> file = SimFileContents("C:\\SCREEN.IMG");
    ASSERT_EQ(file.size(), 4008u);
    EXPECT_EQ(file[0], 0xFD);
    EXPECT_EQ(file[1] | file[2] << 8, 0xB800);
    EXPECT_EQ(file[3] | file[4] << 8, 0);
    EXPECT_EQ(file[5] | file[6] << 8, 4000);
    EXPECT_EQ(file[4007], 0x1A);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 7, file.begin() + 4007), ScreenBytes());
    EXPECT_EQ(SimOpenFileCount(), 0);
}

struct ImageRangeCase {
    uint16_t offset;
    uint16_t length;
    const char* outcome;
    uint16_t headerOffset;
};

const ImageRangeCase IMAGE_RANGE_CASES[] = {
    {0, 1, "", 0},
    {65535, 1, "", 0xFFFF},
    {160, 65535, "", 160},
    {0, 0, "Error 5", 0},
};

TEST(TrySaveMemoryImage, OffsetAndLengthRanges) {
    for (const ImageRangeCase& c : IMAGE_RANGE_CASES) {
        SimReset();
        EXPECT_EQ(Outcome([&] { TrySaveMemoryImage("C:\\M.IMG", c.offset, c.length); }), c.outcome)
            << c.offset << " " << c.length;
        if (c.outcome[0] != '\0') {
            EXPECT_FALSE(SimFileExists("C:\\M.IMG"));
            continue;
        }
        std::vector<uint8_t> file = SimFileContents("C:\\M.IMG");
        ASSERT_EQ(file.size(), static_cast<size_t>(c.length) + 8);
        EXPECT_EQ(file[3] | file[4] << 8, c.headerOffset);
        EXPECT_EQ(file[5] | file[6] << 8, c.length);
    }
}

// A block that passes the end of its segment goes on in the next 64 KB.
TEST(TrySaveMemoryImage, ABlockPastOffsetFFFFhContinuesInTheNextSegment) {
    SimReset();
    SimWriteScreenText(1, 1, "AB");
    EXPECT_EQ(Outcome([] {
        SetMemorySegment(0xA800);
        TrySaveMemoryImage("C:\\M.IMG", 0xFFFE, 4);
    }), "");
    std::vector<uint8_t> file = SimFileContents("C:\\M.IMG");
    ASSERT_EQ(file.size(), 12u);
    EXPECT_EQ(file[7 + 2], 'A');
    EXPECT_EQ(file[7 + 3], 0x07);
}

// The old file is deleted before the new one is created, so that no FAT
// driver can keep its clusters; a missing one is no failure.
TEST(TrySaveMemoryImage, AnExistingFileIsDeletedThenCreatedAnew) {
    for (bool existing : {true, false}) {
        SimReset();
        if (existing) SimAddFileContents("C:\\M.IMG", std::vector<uint8_t>(9000, 0x55));
        int deletionsBefore = SimDosCallCount(0x41);
        EXPECT_EQ(Outcome([] { TrySaveMemoryImage("C:\\M.IMG", 0, 10); }), "") << existing;
        EXPECT_EQ(SimDosCallCount(0x41), deletionsBefore + 1) << existing;
        EXPECT_EQ(SimFileSize("C:\\M.IMG"), 18u) << existing;
    }
}

struct ImageFailureCase {
    const char* name;
    SimGeometry geometry;
    const char* path;
    const char* outcome;
    bool written;
};

SimGeometry Full() {
    SimGeometry g;
    g.sectorsPerCluster = 1;
    g.freeClusters = 1;  // 512 bytes: the header and a little data
    return g;
}
SimGeometry WriteProtected() {
    SimGeometry g;
    g.writeProtected = true;
    return g;
}
SimGeometry NotReady() {
    SimGeometry g;
    g.notReady = true;
    return g;
}

const ImageFailureCase IMAGE_FAILURE_CASES[] = {
    {"disk_full", Full(), "A:\\M.IMG", "Error 61", false},
    // A file DOS refuses to create is the caller's to report.
    {"write_protected", WriteProtected(), "A:\\M.IMG", "", false},
    {"not_ready", NotReady(), "A:\\M.IMG", "", false},
    {"missing_path", SimGeometry(), "A:\\NOPE\\M.IMG", "", false},
    {"room_enough", SimGeometry(), "A:\\M.IMG", "", true},
};

TEST(TrySaveMemoryImage, ARefusedFileIsFalseOtherFailuresEndTheProgramWithTheFileClosed) {
    for (const ImageFailureCase& c : IMAGE_FAILURE_CASES) {
        SimReset();
        SimAddVolume('A', c.geometry);
        bool written = false;
        EXPECT_EQ(Outcome([&] { written = TrySaveMemoryImage(c.path, 0, 4000); }), c.outcome) << c.name;
        EXPECT_EQ(written, c.written) << c.name;
        EXPECT_EQ(SimOpenFileCount(), 0) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The program's memory block

TEST(ResizeProgramMemory, AShrinkStopsAtTheMinimum) {
    SimReset();
    SimSetProgramMinimumParagraphs(0x1810);
    uint16_t before = SimProgramBlockParagraphs();
    ASSERT_GT(before, 0x1810 + 0x100);
    int32_t asked = -1, afterShrink = -1, afterSecondShrink = -1;
    RunWithServices([&] {
        asked = ResizeProgramMemory(0);
        afterShrink = ResizeProgramMemory(-600000);
        afterSecondShrink = ResizeProgramMemory(-16);
    });
    EXPECT_EQ(asked, (before - 0x1810) * 16);
    EXPECT_EQ(afterShrink, 0);
    EXPECT_EQ(afterSecondShrink, 0);
    EXPECT_EQ(SimProgramBlockParagraphs(), 0x1810);
}

struct ResizeCase {
    int32_t change;
    int32_t paragraphs;  // change of the block
};

const ResizeCase RESIZE_CASES[] = {
    {-16, -1},
    {-1, -1},  // away from zero
    {-17, -2},
    {-32, -2},
    {1, 1},
    {16, 1},
    {17, 2},
};

TEST(ResizeProgramMemory, ChangesByParagraphsRoundedAwayFromZero) {
    for (const ResizeCase& c : RESIZE_CASES) {
        SimReset();
        SimSetProgramMinimumParagraphs(0x1000);
        int32_t before = 0, result = -1;
        RunWithServices([&] {
            ResizeProgramMemory(-0x100 * 16);  // room to grow again
            before = SimProgramBlockParagraphs();
            result = ResizeProgramMemory(c.change);
        });
        int32_t after = SimProgramBlockParagraphs();
        EXPECT_EQ(after - before, c.paragraphs) << c.change;
        EXPECT_EQ(result, (after - 0x1000) * 16) << c.change;
    }
}

TEST(ResizeProgramMemory, AGrowthDosCannotMeetTakesWhatItOffers) {
    SimReset();
    SimSetProgramMinimumParagraphs(0x1000);
    int32_t result = -1;
    uint16_t largest = 0;
    RunWithServices([&] {
        ResizeProgramMemory(-600000);
        result = ResizeProgramMemory(2000000);
    });
    largest = SimProgramBlockParagraphs();
    EXPECT_GT(largest, 0x1000);
    EXPECT_EQ(result, (largest - 0x1000) * 16);
}

// ---------------------------------------------------------------------------
// Text addresses

TEST(TextAddress, ReachesTheCharacters) {
    SimReset();
    std::vector<uint8_t> read;
    RunWithServices([&] {
        Text text("KELVORAN");
        FarAddress at = TextAddress(text);
        for (int i = 0; i < 8; ++i) read.push_back(FarPeekByte(at.segment, static_cast<uint16_t>(at.offset + i)));
    });
    EXPECT_EQ(std::string(read.begin(), read.end()), "KELVORAN");
}

// ---------------------------------------------------------------------------
// Failure mapping

TEST(FailureMapping, DosErrorCodes) {
    const std::pair<uint16_t, int16_t> cases[] = {
        {1, 75},  {2, 53},  {3, 76},  {4, 67},  {5, 75},  {6, 51},  {7, 241}, {8, 7},   {9, 241}, {10, 241},
        {11, 51}, {12, 51}, {13, 51}, {14, 68}, {15, 68}, {16, 75}, {17, 74}, {18, 53}, {19, 70}, {20, 68},
        {21, 71}, {22, 51}, {23, 72}, {24, 51}, {25, 72}, {26, 72}, {27, 72}, {28, 27}, {29, 72}, {30, 72},
        {31, 57}, {32, 70}, {33, 70}, {34, 75}, {83, 75}, {0xFFFF, 75},
    };
    for (const auto& [code, number] : cases) EXPECT_EQ(DosErrorNumber(code), number) << "DOS code " << code;
}

TEST(FailureMapping, CriticalErrorConditions) {
    const std::pair<uint16_t, int16_t> cases[] = {
        {0, 70}, {1, 68}, {2, 71}, {3, 51}, {4, 72}, {5, 51}, {6, 72},
        {7, 72}, {8, 72}, {9, 27}, {10, 72}, {11, 72}, {12, 57}, {15, 57},
    };
    for (const auto& [condition, number] : cases) EXPECT_EQ(CriticalErrorNumber(condition), number) << condition;
}

// The layer answers Ignore itself: the sim's own default answer would be
// Fail, and a foreign Abort would end the program behind the layer's back.
TEST(FailureMapping, ACriticalErrorEndsTheServiceWithItsOwnNumber) {
    SimReset();
    SimSetDefaultCriticalAnswer(2);
    SimAddVolume('A', NotReady());
    EXPECT_EQ(Outcome([] { DeleteFiles("A:\\KELVORAN.TMP"); }), "Error 71");
    EXPECT_GE(SimCriticalErrorCount(), 1);
}

// ---------------------------------------------------------------------------
// The ends of the program

const uint8_t SERVICE_VECTORS[] = {0x00, 0x09, 0x1B, 0x23, 0x24};

TEST(StartServices, TakesTheVectorsAndTerminateGivesThemBack) {
    SimReset();
    bool allTaken = true;
    SimRunResult result = RunWithServices([&] {
        for (uint8_t vector : SERVICE_VECTORS) allTaken = allTaken && !SimVectorIsOriginal(vector);
        TerminateProgram();
    });
    EXPECT_TRUE(allTaken);
    EXPECT_EQ(result.end, SimEnd::Exited);
    for (uint8_t vector : SERVICE_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(vector)) << int(vector);
}

struct FatalCase {
    int16_t number;
    const char* line;
};

const FatalCase FATAL_CASES[] = {
    {53, "Error 53"},
    {5, "Error 5"},
    {241, "Error 241"},
    {-32768, "Error -32768"},
};

TEST(FatalError, PrintsTheLineInColour07AndEnds) {
    for (const FatalCase& c : FATAL_CASES) {
        SimReset();
        SimRunResult result = RunWithServices([&] {
            SetColour(14, 1);
            MoveCursor(5, 30);
            PrintText("busy");
            FatalError(c.number);
        });
        EXPECT_EQ(result.end, SimEnd::Exited);
        // On a new line, at column 1.
        EXPECT_EQ(SimScreenRowText(6).substr(0, strlen(c.line)), c.line);
        EXPECT_EQ(SimCellAttribute(6, 1), 0x07);
        for (uint8_t vector : SERVICE_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(vector)) << int(vector);
    }
}

// With the text storage used up, the message cannot become a text; the
// program must end all the same.
TEST(FatalError, StillEndsWhenTheMessageCannotBePrinted) {
    SimReset();
    SimRunResult result = RunWithServices([] {
        Text hog = Text::Sized(TextStorageFreeBytes() - 8);
        FatalError(ERROR_OUT_OF_TEXT_STORAGE);
    });
    EXPECT_EQ(result.end, SimEnd::Exited);
    for (uint8_t vector : SERVICE_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(vector)) << int(vector);
}

TEST(FatalError, AFatalErrorInAnotherProgramRunStartsAfresh) {
    for (int run = 0; run < 2; ++run) {
        SimReset();
        EXPECT_EQ(Outcome([] { FatalError(7); }), "Error 7") << run;
    }
}

// DOS's Ctrl+C handler (23h) would end the program with its vectors still
// taken: ours, and the one on the BIOS break vector, hand the break to the
// console, whose next output ends the program properly.
TEST(BreakVectors, ABreakEndsTheProgramThroughTheConsole) {
    for (uint8_t vector : {uint8_t{0x23}, uint8_t{0x1B}}) {
        SimReset();
        bool returned = false;
        SimRunResult result = RunWithServices([&] {
            MachineRegisters regs;
            MachineCallInterrupt(vector, regs);
            returned = true;
            PrintText("x");
        });
        EXPECT_TRUE(returned) << int(vector);
        EXPECT_EQ(result.end, SimEnd::Exited) << int(vector);
        EXPECT_TRUE(SimVectorIsOriginal(vector)) << int(vector);
    }
}

TEST(DivideError, EndsTheProgramWithError11) {
    SimReset();
    EXPECT_EQ(Outcome([] {
        MachineRegisters regs;
        MachineCallInterrupt(0x00, regs);
    }), "Error 11");
    EXPECT_TRUE(SimVectorIsOriginal(0x00));
}

}  // namespace
