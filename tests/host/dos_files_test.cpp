// Directory entries and files on the simulated PC: the enumeration, deletion
// by mask and memory image files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "services/console/memory_window.h"
#include "services/dos/dos_call.h"
#include "services/dos/dos_files.h"
#include "services/runtime/text.h"
#include "tests/host/test_support.h"

namespace {

using test_support::Outcome;
using test_support::RunWithServices;
using test_support::ScreenBytes;
using test_support::Str;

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

}  // namespace
