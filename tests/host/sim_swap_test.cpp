// The swap storage of the resident program on the simulated PC: expanded
// memory or the hidden file, its failures, its release and its path.
#include <gtest/gtest.h>

#include <string>

#include "lifecycle/program_state.h"
#include "resident_test_support.h"
#include "services/lifetime.h"
#include "services/residency/resident.h"

namespace {

using namespace resident_test;

// ---------------------------------------------------------------------------
// The swap storage

struct StorageCase {
    const char* name;
    bool ems;
    uint16_t emsPages;
    bool usesPages;
};

const StorageCase STORAGE_CASES[] = {
    {"ExpandedMemory", true, 64, true},
    {"JustEnoughPages", true, IMAGE_EMS_PAGES, true},
    {"TooFewPages", true, IMAGE_EMS_PAGES - 1, false},
    {"NoExpandedMemory", false, 0, false},
};

class SwapStorageTest : public ::testing::TestWithParam<StorageCase> {};

TEST_P(SwapStorageTest, PagesWhenThereAreEnoughElseAHiddenFileOfTwiceTheImage) {
    const StorageCase& c = GetParam();
    Pc pc;
    pc.ems = c.ems;
    pc.emsPages = c.emsPages;
    BuildPc(pc);
    SimRunResult result = RunResident();
    ASSERT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(result.residentParagraphs, SimKernelParagraphs());
    EXPECT_TRUE(SimIsResident());
    EXPECT_EQ(SimProgramBlockParagraphs(), SimKernelParagraphs());
    if (c.usesPages) {
        EXPECT_EQ(SimEmsHandlesInUse(), 1);
        EXPECT_EQ(SimEmsFreePages(), c.emsPages - IMAGE_EMS_PAGES);
        EXPECT_FALSE(SimExists(SWAP_FILE));
    } else {
        EXPECT_EQ(SimEmsHandlesInUse(), 0);
        ASSERT_TRUE(SimFileExists(SWAP_FILE));
        EXPECT_EQ(SimFileSize(SWAP_FILE), IMAGE_PARAGRAPHS * 32);
        EXPECT_EQ(SimFileAttributes(SWAP_FILE) & 0x02, 0x02);
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, SwapStorageTest, ::testing::ValuesIn(STORAGE_CASES), CaseName());

// Drive C: unusable for the swap file; the program starts on D:. Found out
// before the banner: one line says why, with the figure to mend it.
struct SwapFailureCase {
    const char* name;
    bool removeC;
    uint16_t freeClusters;
    bool writeProtected;
    std::string line;
};

const std::string REFUSED = "KELVORAN not installed: swap file C:\\KELVORAN.TMP";

const SwapFailureCase SWAP_FAILURE_CASES[] = {
    {"DriveMissing", true, 0, false, REFUSED + ": no such drive."},
    {"DiskFull", false, 10, false, REFUSED + " needs " + std::to_string(IMAGE_PARAGRAPHS * 32) + " bytes free."},
    // One cluster short of the file: the room is counted in whole clusters.
    {"OneClusterShort", false, (IMAGE_PARAGRAPHS * 32 + 2047) / 2048 - 1, false,
     REFUSED + " needs " + std::to_string(IMAGE_PARAGRAPHS * 32) + " bytes free."},
    {"WriteProtected", false, 10000, true, REFUSED + " cannot be created, error 70."},
};

class SwapFailureTest : public ::testing::TestWithParam<SwapFailureCase> {};

TEST_P(SwapFailureTest, LeavesNoFileAndNothingResident) {
    const SwapFailureCase& c = GetParam();
    BuildPc(Pc{false, 0});
    SimAddVolume('D');
    SimAddDirectory("D:\\WORK");
    SimSetDefaultDrive('D');
    SimSetCurrentDirectory("D:\\WORK");
    if (c.removeC) {
        SimRemoveVolume('C');
    } else {
        SimGeometry geometry = SimVolumeGeometry('C');
        geometry.freeClusters = c.freeClusters;
        geometry.writeProtected = c.writeProtected;
        SimSetGeometry('C', geometry);
    }
    ScreenShot banner;
    WatchScreen(0x08, [] { return ScreenReads(15, 17, "  Installed."); }, banner);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(ScreenShows(c.line)) << c.line;
    EXPECT_FALSE(ScreenShows("Error"));
    EXPECT_FALSE(banner.taken);
    EXPECT_FALSE(SimIsResident());
    if (!c.removeC) {
        EXPECT_FALSE(SimExists(SWAP_FILE));
        EXPECT_EQ(SimFreeClusters('C'), c.freeClusters);
    }
    EXPECT_EQ(SimOpenFileCount(), 0);
    // The timer's vector holds the banner watcher of this test.
    for (uint8_t v : KERNEL_VECTORS) EXPECT_TRUE(v == 0x08 || SimVectorIsOriginal(v)) << int(v);
}

INSTANTIATE_TEST_SUITE_P(DriveC, SwapFailureTest, ::testing::ValuesIn(SWAP_FAILURE_CASES), CaseName());

// The swap storage is had before the banner; an end during the banner (a
// Ctrl+Break as the banner reads the date) gives it back, file or pages.
class SwapReleaseTest : public ::testing::TestWithParam<bool> {};

TEST_P(SwapReleaseTest, AnEndBeforeTheFirstSleepGivesTheStorageBack) {
    bool ems = GetParam();
    BuildPc(Pc{ems, ems ? uint16_t{64} : uint16_t{0}});
    SimInstallForeignHandler(0x21, [](MachineRegisters& frame) {
        if (test_support::Ah(frame) == 0x2A) breakRequested = 1;
        return true;
    });
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_FALSE(SimIsResident());
    EXPECT_EQ(SimEmsHandlesInUse(), 0);
    EXPECT_FALSE(SimExists(SWAP_FILE));
}

INSTANTIATE_TEST_SUITE_P(Storage, SwapReleaseTest, ::testing::Values(false, true));

class SwapPathTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SwapPathTest, WithoutDriveColonAndBackslashIsError64) {
    BuildPc(Pc{false, 0});
    SimRunResult result = SimRun([] {
        StartServices();
        RegisterHotKey(HOT_KEY);
        ResidentSleep(Text(GetParam()), -1);
    });
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_TRUE(ScreenShows("Error 64"));
    EXPECT_FALSE(SimIsResident());
    EXPECT_FALSE(SimExists(SWAP_FILE));
}

INSTANTIATE_TEST_SUITE_P(Paths, SwapPathTest,
                         ::testing::Values("KELVORAN.TMP", "C:KELVORAN.TMP", "\\KELVORAN.TMP", "1:\\KELVORAN.TMP"));

}  // namespace
