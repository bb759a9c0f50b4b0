// Start-up on the simulated PC: the choice of the work directory, the
// disk-space failure and the screen image file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle/program_state.h"
#include "lifecycle/start_up.h"
#include "platform/sim/sim_pc.h"
#include "services/console/memory_window.h"
#include "services/lifetime.h"
#include "services/runtime/program_end.h"
#include "tests/host/test_support.h"

namespace {

using test_support::CaseName;
using test_support::Geometry;
using test_support::ScreenBytes;
using test_support::Str;

// SimRun turns an exit of the program into a result, so a test can look at the end, the errorlevel
// and the PC left behind. The PC must be built beforehand, and the services must start before
// StartUp runs on them.
SimRunResult RunStartUp() {
    return SimRun([] {
        StartServices();
        StartUp();
    });
}

// The free space is the product of the three arguments: Free(8, 512, 1) gives 8 * 512 * 1 = 4096
// bytes. The total is fixed at 1000 clusters, so freeClusters must not exceed that.
SimGeometry Free(uint16_t sectorsPerCluster, uint16_t bytesPerSector, uint16_t freeClusters) {
    return Geometry(sectorsPerCluster, bytesPerSector, 1000, freeClusters);
}

const SimGeometry ROOMY;                         // 20,480,000 bytes free
const SimGeometry FREE_4096 = Free(8, 512, 1);
// The odd sector size is there for the product: one cluster of 4999 bytes lies one byte under the
// 5000 of the next constant, and the pair pins the limit from both sides.
const SimGeometry FREE_4999 = Free(1, 4999, 1);
const SimGeometry FREE_5000 = Free(1, 1000, 5);
// A product beyond 65,535, although each factor fits in 16 bits.
const SimGeometry FREE_1000000 = Free(1, 1000, 1000);
// The other fields keep their defaults, so this drive has the same room as ROOMY and what fails on
// it is the making of a file.
const SimGeometry WRITE_PROTECTED = [] {
    SimGeometry g;
    g.writeProtected = true;
    return g;
}();

struct Volume {
    char letter;
    SimGeometry geometry;
};

// One PC as a table row describes it. Drive C: always exists.
struct PcSetup {
    SimGeometry c = ROOMY;
    std::vector<Volume> otherVolumes;
    std::vector<std::string> directories;
    std::vector<std::string> files;
    std::vector<std::string> environment;
    char defaultDrive = 'C';
    // BuildPc makes C:\WORK itself. Another start directory must be a root or be listed in
    // directories, as StartingIn does.
    std::string startDirectory = "C:\\WORK";
};

// The simulated PC is global state shared by all the tests, so the reset comes first. Volumes are
// added before the directories and files that lie on them, and the default drive and current
// directory are set last, when both exist.
void BuildPc(const PcSetup& setup) {
    SimReset();
    SimSetGeometry('C', setup.c);
    for (const Volume& v : setup.otherVolumes) SimAddVolume(v.letter, v.geometry);
    SimAddDirectory("C:\\WORK");
    SimAddDirectory("C:\\TEMP");
    for (const std::string& d : setup.directories) SimAddDirectory(d);
    for (const std::string& f : setup.files) SimAddFile(f, 123);
    SimSetEnvironment(setup.environment);
    SimSetDefaultDrive(setup.defaultDrive);
    SimSetCurrentDirectory(setup.startDirectory);
}

// ---------------------------------------------------------------------------
// The work directory

struct WorkDirectoryCase {
    // CaseName makes the test's name from this, so it must be unique in its table and hold just
    // letters, digits and underscores.
    const char* name;
    PcSetup pc;
    const char* workDirectory;
    // The path as the program composes it, work directory plus "\SCREEN.IMG". A work directory
    // that already closes with a backslash therefore gives two: "C:\" becomes "C:\\SCREEN.IMG",
    // while imageFile has the plain "C:\SCREEN.IMG".
    const char* screenImagePath;
    const char* imageFile;  // where the file must be
};

// Starts in C:\WORK with the given variables, in the order given. When D: is among the volumes
// D:\TMP is made too, so a variable naming it points at a real directory.
PcSetup With(std::vector<std::string> environment, SimGeometry c = ROOMY, std::vector<Volume> others = {}) {
    PcSetup setup;
    setup.environment = std::move(environment);
    setup.c = c;
    setup.otherVolumes = std::move(others);
    for (const Volume& v : setup.otherVolumes) {
        if (v.letter == 'D') setup.directories.push_back("D:\\TMP");
    }
    return setup;
}

// Sets no variables, which leaves the start directory as the first candidate. A drive other than
// C: must also be among the volumes.
PcSetup StartingIn(const std::string& directory, char drive = 'C', std::vector<Volume> others = {}) {
    PcSetup setup;
    setup.otherVolumes = std::move(others);
    setup.defaultDrive = drive;
    // A root such as "D:\" is three characters long and comes with its volume; anything longer has
    // to be created.
    if (directory.size() > 3) setup.directories = {directory};
    setup.startDirectory = directory;
    return setup;
}

// A directory where the screen image would go.
PcSetup Taken(PcSetup setup, std::string directory) {
    // Added to the list, not put in its place, so directories the setup already asks for stay. The
    // parent must come earlier: C:\TEMP is made by BuildPc before this list.
    setup.directories.push_back(std::move(directory));
    return setup;
}

PcSetup WithFile(std::vector<std::string> environment, std::string file) {
    // The variable then names something that exists but is no directory, which is a different
    // refusal from a missing path.
    PcSetup setup = With(std::move(environment));
    setup.files = {std::move(file)};
    return setup;
}

// Together the rows fix the order of candidates: TEMP unless empty, then TMP, the start directory,
// and last the roots of other fixed drives by letter. With C: at 4096 bytes, A: and B: roomy and
// D: at exactly 5000, the choice is D:\. The rows copy ROOMY and the other geometries while the
// program's constants are being initialised, so those must stay defined above this table.
const WorkDirectoryCase WORK_DIRECTORY_CASES[] = {
    {"no_variables_in_the_root", StartingIn("C:\\"), "C:\\", "C:\\\\SCREEN.IMG", "C:\\SCREEN.IMG"},
    {"no_variables_in_a_subdirectory", StartingIn("C:\\UTIL\\BIN"), "C:\\UTIL\\BIN", "C:\\UTIL\\BIN\\SCREEN.IMG",
     "C:\\UTIL\\BIN\\SCREEN.IMG"},
    {"start_on_another_drive", StartingIn("D:\\", 'D', {{'D', ROOMY}}), "D:\\", "D:\\\\SCREEN.IMG",
     "D:\\SCREEN.IMG"},
    {"temp", With({"TEMP=C:\\TEMP"}), "C:\\TEMP", "C:\\TEMP\\SCREEN.IMG", "C:\\TEMP\\SCREEN.IMG"},
    {"tmp_when_temp_is_unset", With({"TMP=D:\\TMP"}, ROOMY, {{'D', ROOMY}}), "D:\\TMP", "D:\\TMP\\SCREEN.IMG",
     "D:\\TMP\\SCREEN.IMG"},
    {"temp_before_tmp", With({"TMP=D:\\TMP", "TEMP=C:\\TEMP"}, ROOMY, {{'D', ROOMY}}), "C:\\TEMP",
     "C:\\TEMP\\SCREEN.IMG", "C:\\TEMP\\SCREEN.IMG"},
    {"empty_temp_gives_way_to_tmp", With({"TEMP=", "TMP=D:\\TMP"}, ROOMY, {{'D', ROOMY}}), "D:\\TMP",
     "D:\\TMP\\SCREEN.IMG", "D:\\TMP\\SCREEN.IMG"},
    {"variable_names_are_case_sensitive", With({"temp=C:\\TEMP", "tmp=C:\\TEMP"}), "C:\\WORK",
     "C:\\WORK\\SCREEN.IMG", "C:\\WORK\\SCREEN.IMG"},
    {"temp_missing", With({"TEMP=C:\\MISSING"}), "C:\\WORK", "C:\\WORK\\SCREEN.IMG", "C:\\WORK\\SCREEN.IMG"},
    {"temp_on_a_missing_drive", With({"TEMP=E:\\TMP"}), "C:\\WORK", "C:\\WORK\\SCREEN.IMG",
     "C:\\WORK\\SCREEN.IMG"},
    {"temp_names_a_file", WithFile({"TEMP=C:\\TEMP.TXT"}, "C:\\TEMP.TXT"), "C:\\WORK", "C:\\WORK\\SCREEN.IMG",
     "C:\\WORK\\SCREEN.IMG"},
    {"temp_with_a_closing_backslash", With({"TEMP=C:\\TEMP\\"}), "C:\\TEMP\\", "C:\\TEMP\\\\SCREEN.IMG",
     "C:\\TEMP\\SCREEN.IMG"},
    // DOS takes either case for the drive letter.
    {"temp_in_lower_case", With({"TEMP=c:\\temp"}), "C:\\temp", "C:\\temp\\SCREEN.IMG", "C:\\TEMP\\SCREEN.IMG"},
    {"tmp_on_another_drive_in_lower_case", With({"TMP=d:\\TMP"}, ROOMY, {{'D', ROOMY}}), "D:\\TMP",
     "D:\\TMP\\SCREEN.IMG", "D:\\TMP\\SCREEN.IMG"},
    // Where the file cannot be made, the next candidate takes it.
    {"temp_on_a_write_protected_drive", With({"TEMP=D:\\TMP"}, ROOMY, {{'D', WRITE_PROTECTED}}), "C:\\WORK",
     "C:\\WORK\\SCREEN.IMG", "C:\\WORK\\SCREEN.IMG"},
    {"image_name_taken_by_a_directory", Taken(With({"TEMP=C:\\TEMP"}), "C:\\TEMP\\SCREEN.IMG"), "C:\\WORK",
     "C:\\WORK\\SCREEN.IMG", "C:\\WORK\\SCREEN.IMG"},
    {"start_drive_write_protected_too", With({"TEMP=D:\\TMP"}, WRITE_PROTECTED, {{'D', WRITE_PROTECTED}, {'E', ROOMY}}),
     "E:\\", "E:\\\\SCREEN.IMG", "E:\\SCREEN.IMG"},
    {"temp_without_a_drive", With({"TEMP=\\TEMP"}), "C:\\WORK", "C:\\WORK\\SCREEN.IMG", "C:\\WORK\\SCREEN.IMG"},
    {"temp_drive_4096_start_drive_1000000", With({"TEMP=D:\\TMP"}, FREE_1000000, {{'D', FREE_4096}}), "C:\\WORK",
     "C:\\WORK\\SCREEN.IMG", "C:\\WORK\\SCREEN.IMG"},
    {"temp_drive_4999", With({"TEMP=D:\\TMP"}, ROOMY, {{'D', FREE_4999}}), "C:\\WORK", "C:\\WORK\\SCREEN.IMG",
     "C:\\WORK\\SCREEN.IMG"},
    {"temp_drive_exactly_5000", With({"TEMP=D:\\TMP"}, FREE_4096, {{'D', FREE_5000}}), "D:\\TMP",
     "D:\\TMP\\SCREEN.IMG", "D:\\TMP\\SCREEN.IMG"},
    // Both the candidate and the start directory are short: another fixed
    // drive's root, in drive order, floppies never.
    {"last_resort_another_drive_root", With({"TEMP=D:\\TMP"}, FREE_4096, {{'D', FREE_4096}, {'E', ROOMY}}),
     "E:\\", "E:\\\\SCREEN.IMG", "E:\\SCREEN.IMG"},
    {"last_resort_takes_the_first_in_drive_order", With({}, FREE_4096, {{'F', ROOMY}, {'E', ROOMY}}), "E:\\",
     "E:\\\\SCREEN.IMG", "E:\\SCREEN.IMG"},
    {"last_resort_passes_over_floppies", With({}, FREE_4096, {{'A', ROOMY}, {'B', ROOMY}, {'D', FREE_5000}}),
     "D:\\", "D:\\\\SCREEN.IMG", "D:\\SCREEN.IMG"},
};

class WorkDirectoryTest : public ::testing::TestWithParam<WorkDirectoryCase> {};

TEST_P(WorkDirectoryTest, ChoosesAndWritesTheImageThere) {
    const WorkDirectoryCase& c = GetParam();
    BuildPc(c.pc);
    SimRunResult result = RunStartUp();
    // An assertion that stops the test, since after an exit the program state below would not be
    // worth comparing.
    ASSERT_EQ(result.end, SimEnd::Returned);
    EXPECT_EQ(Str(programState.startDirectory), c.pc.startDirectory);
    EXPECT_EQ(Str(programState.workDirectory), c.workDirectory);
    EXPECT_EQ(Str(programState.screenImagePath), c.screenImagePath);
    // 7 header bytes, 4000 of screen and 1 closing byte. The lookup uses the plain path, so a
    // doubled backslash in the program's path must have led to the same file.
    EXPECT_EQ(SimFileSize(c.imageFile), 4008u);
    // Trying or using another drive must not leave the user on it.
    EXPECT_EQ(SimDefaultDrive(), c.pc.defaultDrive);
    EXPECT_EQ(SimOpenFileCount(), 0);
    EXPECT_TRUE(SimTones().empty());
}

INSTANTIATE_TEST_SUITE_P(Candidates, WorkDirectoryTest, ::testing::ValuesIn(WORK_DIRECTORY_CASES), CaseName());

// ---------------------------------------------------------------------------
// Not enough room anywhere

struct NoRoomCase {
    const char* name;
    PcSetup pc;
};

// Each fixed drive here has 4096 or 4999 bytes free, under the 5000 needed. Roomy floppies do not
// help, as the third row shows.
const NoRoomCase NO_ROOM_CASES[] = {
    {"temp_drive_and_start_drive", With({"TEMP=D:\\TMP"}, FREE_4096, {{'D', FREE_4096}})},
    {"start_drive_alone", With({}, FREE_4999)},
    {"only_floppies_have_room", With({}, FREE_4096, {{'A', ROOMY}, {'B', ROOMY}})},
    {"temp_in_lower_case_on_a_short_drive", With({"TEMP=c:\\temp"}, FREE_4096)},
};

class NoRoomTest : public ::testing::TestWithParam<NoRoomCase> {};

TEST_P(NoRoomTest, BeepsOnceShowsTheLineAndWritesNothing) {
    BuildPc(GetParam().pc);
    SimRunResult result = RunStartUp();
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_EQ(result.exitCode, FAILURE_EXIT_CODE);
    ASSERT_EQ(SimTones().size(), 1u);
    EXPECT_EQ(SimTones()[0].divisor, 1492);
    EXPECT_EQ(SimScreenRowText(1).substr(0, 31), "<<ERROR>> Not Enough Disk Space");
    // The message is 31 characters long; the other 49 columns must be blank, so nothing trails it.
    EXPECT_EQ(SimScreenRowText(1).substr(31), std::string(80 - 31, ' '));
    // The cursor is counted from 0 and the row texts from 1, so this is the line below the
    // message.
    EXPECT_EQ(SimCursorRow(), 1);
    EXPECT_EQ(SimCursorColumn(), 0);
    // 3Ch is the DOS call that creates a file. No call at all means the space was judged before
    // any attempt to write.
    EXPECT_EQ(SimDosCallCount(0x3C), 0);
    // One list serves all the cases, so some paths lie on drives the case at hand does not have.
    for (const char* path : {"C:\\SCREEN.IMG", "C:\\WORK\\SCREEN.IMG", "C:\\TEMP\\SCREEN.IMG", "D:\\TMP\\SCREEN.IMG",
                             "D:\\SCREEN.IMG", "A:\\SCREEN.IMG", "B:\\SCREEN.IMG"}) {
        EXPECT_FALSE(SimExists(path)) << path;
    }
    EXPECT_EQ(SimDefaultDrive(), 'C');
}

INSTANTIATE_TEST_SUITE_P(Drives, NoRoomTest, ::testing::ValuesIn(NO_ROOM_CASES), CaseName());

// ---------------------------------------------------------------------------
// The screen image file

struct ImageCase {
    uint8_t mode;
    uint16_t segment;
};

// Colour text modes 2 and 3 have their frame buffer at B800h, monochrome mode 7 at B000h. The
// segment goes into the file's header.
const ImageCase IMAGE_CASES[] = {{3, 0xB800}, {2, 0xB800}, {7, 0xB000}};

class ScreenImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ScreenImageTest, HoldsTheFrameBufferUnderAMemoryImageHeader) {
    const ImageCase& c = GetParam();
    BuildPc(StartingIn("C:\\"));
    // Longer than the new image's 4008 bytes, so a file overwritten without being cut short would
    // fail the size check.
    SimAddFile("C:\\SCREEN.IMG", 9000);  // an old image is replaced
    SimSetVideoMode(c.mode);
    SimWriteScreenText(1, 1, "C:\\>KELVORAN", 0x07);
    // Ten characters from column 71 end in column 80 of row 25. With the text at row 1, column 1,
    // both the first and the last cell of the image are other than blank.
    SimWriteScreenText(25, 71, "bottom row", 0x70);
    // Taken before the run, so the file is compared with what the user had on the screen, not with
    // anything start-up may have drawn.
    std::vector<uint8_t> screen = ScreenBytes();
    ASSERT_EQ(RunStartUp().end, SimEnd::Returned);

    std::vector<uint8_t> file = SimFileContents("C:\\SCREEN.IMG");
    ASSERT_EQ(file.size(), 4008u);
    std::vector<uint8_t> header(file.begin(), file.begin() + 7);
    // The words are stored low byte first: segment B800h as 00 B8, then offset 0, then the length
    // A0 0F, which is 0FA0h or 4000.
    std::vector<uint8_t> expectedHeader = {0xFD, static_cast<uint8_t>(c.segment & 0xFF),
                                           static_cast<uint8_t>(c.segment >> 8), 0x00, 0x00, 0xA0, 0x0F};
    EXPECT_EQ(header, expectedHeader);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 7, file.begin() + 4007), screen);
    EXPECT_EQ(file.back(), 0x1A);
    // A screen that already has 25 rows is left in its mode; compare the tall screen below.
    EXPECT_EQ(SimVideoModeSets(), 0);
    // The mask takes the read-only, hidden and system bits, and leaves the archive bit out of the
    // check.
    EXPECT_EQ(SimFileAttributes("C:\\SCREEN.IMG") & 0x07, 0);
}

// ImageCase has no name field for CaseName to read, so the instances are numbered.
INSTANTIATE_TEST_SUITE_P(Modes, ScreenImageTest, ::testing::ValuesIn(IMAGE_CASES));

TEST(ScreenImage, ATallScreenIsSwitchedToTwentyFiveRowsFirst) {
    BuildPc(StartingIn("C:\\"));
    SimSetVideoMode(3, 43);
    // Both the text and its attribute differ from a cleared screen, so either one surviving the
    // mode change would show in the loop below.
    SimWriteScreenText(1, 1, "gone after the mode change", 0x1F);
    ASSERT_EQ(RunStartUp().end, SimEnd::Returned);
    EXPECT_EQ(SimVideoModeSets(), 1);
    EXPECT_EQ(SimScreenRows(), 25);
    std::vector<uint8_t> file = SimFileContents("C:\\SCREEN.IMG");
    ASSERT_EQ(file.size(), 4008u);
    // Character and attribute alternate from byte 7 on; the last pair is bytes 4005 and 4006, just
    // before the closing byte.
    for (size_t i = 7; i < 4007; i += 2) {
        ASSERT_EQ(file[i], ' ') << i;
        ASSERT_EQ(file[i + 1], 0x07) << i;
    }
}

// Room everywhere, but nowhere the file can be made: the disk-space message,
// as when there is no room.
TEST(ScreenImage, NoWritableDriveEndsWithTheDiskSpaceMessage) {
    // A: has room and could be written, so this also shows that a floppy is not used even when the
    // fixed drives refuse the file.
    BuildPc(With({"TEMP=D:\\TMP"}, WRITE_PROTECTED, {{'D', WRITE_PROTECTED}, {'A', ROOMY}}));
    SimRunResult result = RunStartUp();
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_EQ(result.exitCode, FAILURE_EXIT_CODE);
    EXPECT_EQ(SimScreenRowText(1).substr(0, 31), "<<ERROR>> Not Enough Disk Space");
    EXPECT_EQ(SimTones().size(), 1u);
    for (const char* path : {"C:\\WORK\\SCREEN.IMG", "C:\\SCREEN.IMG", "D:\\TMP\\SCREEN.IMG", "D:\\SCREEN.IMG",
                             "A:\\SCREEN.IMG"}) {
        EXPECT_FALSE(SimExists(path)) << path;
    }
    // The failed attempts must not leave a handle open either.
    EXPECT_EQ(SimOpenFileCount(), 0);
}

TEST(WriteScreenImage, LeavesTheMemoryWindowOnTheDataSegment) {
    BuildPc(StartingIn("C:\\"));
    // The two start out different, so the comparison below cannot pass if the run ends before they
    // are set.
    uint16_t segment = 0;
    uint16_t dataSegment = 1;
    SimRun([&] {
        StartServices();
        // Moves the window away first: a WriteScreenImage that left the window alone, or put the
        // old segment back, would be found out.
        SetMemorySegment(0x1234);
        WriteScreenImage("C:\\OTHER.IMG");
        segment = MemorySegment();
        dataSegment = DataSegment();
    });
    EXPECT_EQ(segment, dataSegment);
    EXPECT_EQ(SimFileSize("C:\\OTHER.IMG"), 4008u);
}

}  // namespace
