// Drive and disk queries on the simulated PC: the default drive, the drive
// list, the cluster arithmetic and the directory test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/drive_queries.h"
#include "platform/sim/sim_pc.h"
#include "tests/host/test_support.h"

namespace {

using test_support::CaseName;
using test_support::Geometry;
using test_support::RunWithServices;
using test_support::Str;

// ---------------------------------------------------------------------------
// The default drive and the drive list

struct DriveListCase {
    const char* volumes;  // letters besides C:
    char defaultDrive;
    const char* list;
};

const DriveListCase DRIVE_LIST_CASES[] = {
    {"", 'C', "C: "},
    {"AB", 'A', "A: B: C: "},
    {"ABD", 'C', "A: B: C: D: "},
    {"DZ", 'Z', "C: D: Z: "},
    {"AEH", 'E', "A: C: E: H: "},
};

class DriveListTest : public ::testing::TestWithParam<DriveListCase> {};

TEST_P(DriveListTest, ListsAcceptedDrivesAndKeepsTheDefault) {
    const DriveListCase& c = GetParam();
    SimReset();
    for (const char* v = c.volumes; *v != '\0'; ++v) SimAddVolume(*v);
    SimSetDefaultDrive(c.defaultDrive);
    std::string current;
    std::string list;
    std::string currentAfter;
    RunWithServices([&] {
        current = Str(CurrentDriveText());
        list = Str(ValidDriveList());
        currentAfter = Str(CurrentDriveText());
    });
    EXPECT_EQ(current, std::string(1, c.defaultDrive) + ":");
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(currentAfter, current);
    EXPECT_EQ(SimDefaultDrive(), c.defaultDrive);
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveListTest, ::testing::ValuesIn(DRIVE_LIST_CASES));

TEST(QueryCurrentDrive, FillsTheTwoCharactersAndTheZeroBasedNumber) {
    SimReset();
    SimAddVolume('A');
    SimAddVolume('D');
    SimSetDefaultDrive('D');
    uint8_t bytes[4] = {'x', 'x', 'x', 'x'};
    uint8_t drive = 0xEE;
    RunWithServices([&] {
        FarAddress at = NearToFar(bytes, sizeof bytes);
        QueryCurrentDrive(FarAddress{.segment = at.segment, .offset = static_cast<uint16_t>(at.offset + 1)}, drive);
    });
    EXPECT_EQ(drive, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "xD:x");
}

// ---------------------------------------------------------------------------
// Disk space

// What QueryDiskSpace leaves in its four figures, given what they held.
struct DiskFigures {
    int32_t freeClusters = 0;
    int32_t bytesPerSector = 0;
    int32_t totalClusters = 0;
    int32_t sectorsPerCluster = 0;
};

DiskFigures QueryFigures(int16_t drive, DiskFigures figures = DiskFigures()) {
    RunWithServices([&] {
        QueryDiskSpace(drive, figures.freeClusters, figures.bytesPerSector, figures.totalClusters,
                       figures.sectorsPerCluster);
    });
    return figures;
}

TEST(QueryDiskSpace, WritesTheFourFiguresOfAValidDrive) {
    SimReset();
    SimSetGeometry('C', Geometry(4, 512, 20000, 1000));
    DiskFigures figures = QueryFigures(3);
    EXPECT_EQ(figures.freeClusters, 1000);
    EXPECT_EQ(figures.bytesPerSector, 512);
    EXPECT_EQ(figures.totalClusters, 20000);
    EXPECT_EQ(figures.sectorsPerCluster, 4);
}

TEST(QueryDiskSpace, AnInvalidDriveMarksTwoFiguresAndLeavesTheOthers) {
    SimReset();
    DiskFigures figures = QueryFigures(27, {.freeClusters = 77, .bytesPerSector = 88});
    EXPECT_EQ(figures.freeClusters, 77);
    EXPECT_EQ(figures.bytesPerSector, 88);
    EXPECT_EQ(figures.totalClusters, 0xFFFF);
    EXPECT_EQ(figures.sectorsPerCluster, 0xFFFF);
}

TEST(QueryDiskSpace, FiguresReadAsUnsignedSixteenBitValues) {
    SimReset();
    SimSetGeometry('C', Geometry(64, 512, 65535, 65535));
    DiskFigures figures = QueryFigures(0);
    EXPECT_EQ(figures.freeClusters, 65535);
    EXPECT_EQ(figures.totalClusters, 65535);
}

struct ByteCountCase {
    const char* name;
    SimGeometry c;
    int16_t drive;
    int64_t freeBytes;
    int64_t totalBytes;
};

// AX=7303h's figures (when DOS answers it) or function 36h's, as the drive says.
SimGeometry Extended(SimGeometry g, SimExtendedFreeSpace kind, uint32_t totalClusters, uint32_t freeClusters) {
    g.extendedFreeSpace = kind;
    g.extendedTotalClusters = totalClusters;
    g.extendedFreeClusters = freeClusters;
    return g;
}

const ByteCountCase BYTE_COUNT_CASES[] = {
    {"default_drive", Geometry(4, 512, 20000, 1000), 0, 2048000, 40960000},
    {"drive_c_by_number", Geometry(4, 512, 20000, 1000), 3, 2048000, 40960000},
    {"only_the_low_byte_counts", Geometry(4, 512, 20000, 1000), 0x103, 2048000, 40960000},
    {"drive_a_missing", Geometry(4, 512, 20000, 1000), 1, -1, -1},
    {"drive_27", Geometry(4, 512, 20000, 1000), 27, -1, -1},
    {"full_disk", Geometry(4, 512, 20000, 0), 3, 0, 40960000},
    {"just_below_two_gib", Geometry(64, 512, 65535, 65535), 3, 2147450880, 2147450880},
    {"exactly_two_gib_free", Geometry(128, 512, 65535, 32768), 3, 2147483648LL, 4294901760LL},
    {"four_gib", Geometry(128, 512, 65535, 65535), 3, 4294901760LL, 4294901760LL},
    {"two_tb_through_7303h", Extended(Geometry(8, 512, 65535, 65535), SimExtendedFreeSpace::Answered, 488281250, 1),
     0, 4096, 2000000000000LL},
    {"without_7303h_function_36h", Extended(Geometry(64, 512, 65535, 65535), SimExtendedFreeSpace::Unknown, 61035156, 1),
     0, 2147450880, 2147450880},
    {"7303h_failing_function_36h", Extended(Geometry(64, 512, 65535, 100), SimExtendedFreeSpace::Failing, 61035156, 1),
     0, 3276800, 2147450880},
};

class ByteCountTest : public ::testing::TestWithParam<ByteCountCase> {};

TEST_P(ByteCountTest, IsPlainClusterArithmetic) {
    const ByteCountCase& c = GetParam();
    SimReset();
    SimSetGeometry('C', c.c);
    int64_t freeBytes = 0;
    int64_t totalBytes = 0;
    SimRunResult result = RunWithServices([&] {
        freeBytes = DriveFreeBytes(c.drive);
        totalBytes = DriveTotalBytes(c.drive);
    });
    EXPECT_EQ(result.end, SimEnd::Returned);
    EXPECT_EQ(freeBytes, c.freeBytes);
    EXPECT_EQ(totalBytes, c.totalBytes);
}

INSTANTIATE_TEST_SUITE_P(Geometries, ByteCountTest, ::testing::ValuesIn(BYTE_COUNT_CASES), CaseName());

TEST(DriveFreeBytes, OtherDrivesAreAskedByTheirOneBasedNumber) {
    SimReset();
    SimAddVolume('A', Geometry(1, 512, 2847, 10));
    SimAddVolume('D', Geometry(8, 512, 100, 3));
    int64_t a = 0, d = 0, e = 0;
    RunWithServices([&] {
        a = DriveFreeBytes(1);
        d = DriveFreeBytes(4);
        e = DriveFreeBytes(5);
    });
    EXPECT_EQ(a, 5120);
    EXPECT_EQ(d, 12288);
    EXPECT_EQ(e, -1);
}

// ---------------------------------------------------------------------------
// The directory test

struct DirectoryCase {
    const char* path;
    int16_t exists;
};

const DirectoryCase DIRECTORY_CASES[] = {
    {"\\", -1},
    {"C:\\", -1},
    {"Q:\\", -1},  // a root is taken on trust, drive or no drive
    {"C:\\TEMP", -1},
    {"C:\\TEMP\\", -1},
    {"C:\\UTIL\\BIN", -1},
    {"C:\\UTIL\\BIN\\", -1},
    {"C:\\EMPTY", -1},
    {"C:\\FILE.TXT", 0},
    {"C:\\FILE.TXT\\", 0},
    {"C:\\MISSING", 0},
    {"C:\\MISSING\\", 0},
    {"C:\\HIDDEN", 0},
    {"Q:\\TEMP", 0},
    {"C:\\TEMP\\A.TXT", 0},
    {"", 0},
};

class DirectoryExistsTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryExistsTest, AnswersFromTheRootRuleOrTheEnumeration) {
    const DirectoryCase& c = GetParam();
    SimReset();
    SimAddDirectory("C:\\TEMP");
    SimAddFile("C:\\TEMP\\A.TXT", 10);
    SimAddDirectory("C:\\UTIL\\BIN");
    SimAddDirectory("C:\\EMPTY");
    SimAddFile("C:\\FILE.TXT", 100);
    SimAddDirectory("C:\\HIDDEN", 0x12);
    Text path(c.path);
    int16_t exists = 1;
    std::string pathAfter;
    RunWithServices([&] {
        exists = DirectoryExists(path);
        pathAfter = Str(path);
    });
    EXPECT_EQ(exists, c.exists) << c.path;
    EXPECT_EQ(pathAfter, c.path);
}

INSTANTIATE_TEST_SUITE_P(Paths, DirectoryExistsTest, ::testing::ValuesIn(DIRECTORY_CASES));

// A bare drive is not a root: it asks about the drive's current directory.
struct BareDriveCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    int16_t exists;
};

const BareDriveCase BARE_DRIVE_CASES[] = {
    {"holds_a_file", {"C:\\WORK\\A.TXT"}, {"C:\\WORK\\SUB"}, 0},
    {"holds_only_subdirectories", {}, {"C:\\WORK\\SUB"}, -1},
    {"is_empty", {}, {}, 0},
};

class BareDriveTest : public ::testing::TestWithParam<BareDriveCase> {};

TEST_P(BareDriveTest, FollowsTheCurrentDirectoryOfThatDrive) {
    const BareDriveCase& c = GetParam();
    SimReset();
    SimAddDirectory("C:\\WORK");
    for (const std::string& f : c.files) SimAddFile(f, 1);
    for (const std::string& d : c.directories) SimAddDirectory(d);
    SimSetCurrentDirectory("C:\\WORK");
    int16_t exists = 1;
    RunWithServices([&] { exists = DirectoryExists("C:"); });
    EXPECT_EQ(exists, c.exists);
}

INSTANTIATE_TEST_SUITE_P(Contents, BareDriveTest, ::testing::ValuesIn(BARE_DRIVE_CASES), CaseName());

TEST(DirectoryExists, TouchesNoDiskForRoots) {
    SimReset();
    RunWithServices([&] {
        DirectoryExists("\\");
        DirectoryExists("Q:\\");
    });
    EXPECT_EQ(SimDosCallCount(0x4E), 0);
}

}  // namespace
