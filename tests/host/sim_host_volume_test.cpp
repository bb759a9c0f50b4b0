// A host directory as a drive of the simulated DOS: names, changes through
// DOS and from the host, the read-ahead, links.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/sim_dos_test_support.h"
#include "tests/host/test_support.h"

namespace {

using namespace sim_dos_test;

// ---------------------------------------------------------------------------
// A host directory as a drive

class SimHostVolume : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override {
        char pattern[] = "/tmp/simhostXXXXXX";
        root = mkdtemp(pattern);
        for (const char* name : {"LongFileName.txt", "readme.md", "ABC.TXT", "abc.txt", "a.b.c", "Makefile",
                                 "LongFileNumber2.txt"}) {
            std::ofstream(root + "/" + name) << name;
        }
        mkdir((root + "/sub dir").c_str(), 0755);
        std::ofstream(root + "/sub dir/inner.c") << "int x;";
        SimReset();
        SimMountHostDirectory('E', root);
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
};

TEST_F(SimHostVolume, NamesAreUpperCase83WithStableMangling) {
    std::vector<std::string> names = SimDirectoryNames("E:\\");
    std::set<std::string> got(names.begin(), names.end());
    std::set<std::string> expected = {"ABC.TXT", "ABC~1.TXT", "AB~1.C",   "LONGFI~1.TXT",
                                      "LONGFI~2.TXT", "MAKEFILE", "README.MD", "SUBDIR~1"};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(SimDirectoryNames("E:\\"), names);  // the same names every time
    EXPECT_EQ(SimFileSize("E:\\LONGFI~1.TXT"), 16u);
    EXPECT_EQ(SimFileSize("E:\\SUBDIR~1\\INNER.C"), 6u);
}

TEST_F(SimHostVolume, DosWorksThroughMangledNames) {
    SimRun([&] {
        EXPECT_EQ(FindAll("E:\\SUBDIR~1\\*.*", 0x10), (std::vector<std::string>{".", "..", "INNER.C"}));
        MachineRegisters c = DosWithPath(0x3C00, "E:\\SUBDIR~1\\NEW.TXT", 0x02);  // hidden: not kept
        ASSERT_FALSE(Carry(c));
        Dos(0x3E00, c.ax);
        EXPECT_EQ(FindAll("E:\\SUBDIR~1\\NEW.TXT", 0), (std::vector<std::string>{"NEW.TXT"}));
    });
    EXPECT_EQ(access((root + "/sub dir/NEW.TXT").c_str(), F_OK), 0);
}

// Each change through DOS shows at once, in the directory just searched and
// in a single-name search that follows the listing.
TEST_F(SimHostVolume, ChangesThroughDosShowInTheNextSearch) {
    struct Step {
        uint16_t ax;
        const char* path;
        std::vector<std::string> listed;  // E:\SUBDIR~1\*.* with directories, after the step
        const char* single;               // a name looked for alone, after the step
        uint16_t singleError;
    };
    const std::vector<Step> steps = {
        {0x0000, "", {".", "..", "INNER.C"}, "E:\\SUBDIR~1\\INNER.C", 0},
        {0x4100, "E:\\SUBDIR~1\\INNER.C", {".", ".."}, "E:\\SUBDIR~1\\INNER.C", 2},
        {0x3900, "E:\\SUBDIR~1\\NEWDIR", {".", "..", "NEWDIR"}, "E:\\SUBDIR~1\\NEWDIR", 0},
        {0x3C00, "E:\\SUBDIR~1\\NEWDIR\\F.TXT", {".", "..", "NEWDIR"}, "E:\\SUBDIR~1\\NEWDIR\\F.TXT", 0},
        {0x4100, "E:\\SUBDIR~1\\NEWDIR\\F.TXT", {".", "..", "NEWDIR"}, "E:\\SUBDIR~1\\NEWDIR\\F.TXT", 2},
        {0x3A00, "E:\\SUBDIR~1\\NEWDIR", {".", ".."}, "E:\\SUBDIR~1\\NEWDIR", 2},
    };
    SimRun([&] {
        for (const Step& step : steps) {
            if (step.ax != 0) {
                MachineRegisters r = DosWithPath(step.ax, step.path);
                ASSERT_FALSE(Carry(r)) << step.path;
                if (step.ax == 0x3C00) Dos(0x3E00, r.ax);
            }
            EXPECT_EQ(FindAll("E:\\SUBDIR~1\\*.*", 0x10), step.listed) << std::hex << step.ax;
            Dta dta;
            EXPECT_EQ(FindFirst(dta, step.single, 0x10), step.singleError) << std::hex << step.ax;
        }
    });
}

// Listing a directory sets its subdirectories being read ahead; a change
// made on the host after that, once a listing is no longer trusted as it
// stands, shows in the next search all the same.
TEST_F(SimHostVolume, AHostChangeAfterTheReadAheadShowsOnceTheTrustIsOver) {
    SimRun([&] {
        ASSERT_EQ(FindAll("E:\\*.*", 0x10).size(), 8u);
        usleep(700 * 1000);
        std::ofstream(root + "/sub dir/NEW.TXT") << "new";
        EXPECT_EQ(FindAll("E:\\SUBDIR~1\\*.*", 0), (std::vector<std::string>{"NEW.TXT", "INNER.C"}));
    });
}

// A file written through a handle that stays open while its directory is
// read ahead shows the size of its last write in the next search.
TEST_F(SimHostVolume, AWriteAfterTheReadAheadShowsInTheNextSearch) {
    std::vector<uint8_t> bytes(100, 'x');
    SimRun([&] {
        FarAddress from = NearToFar(bytes.data(), static_cast<uint16_t>(bytes.size()));
        MachineRegisters open = DosWithPath(0x3D01, "E:\\SUBDIR~1\\INNER.C");
        ASSERT_FALSE(Carry(open));
        ASSERT_FALSE(Carry(Dos(0x4000, open.ax, 100, from.offset, from.segment)));
        // A change in the start directory makes its next listing a new
        // reading, which sets SUBDIR~1 being read ahead.
        MachineRegisters made = DosWithPath(0x3C00, "E:\\OTHER.TXT");
        ASSERT_FALSE(Carry(made));
        Dos(0x3E00, made.ax);
        ASSERT_EQ(FindAll("E:\\*.*", 0x10).size(), 9u);
        usleep(50 * 1000);
        ASSERT_FALSE(Carry(Dos(0x4000, open.ax, 100, from.offset, from.segment)));
        Dta dta;
        ASSERT_EQ(FindFirst(dta, "E:\\SUBDIR~1\\INNER.C", 0), 0);
        EXPECT_EQ(dta.Size(), 200u);
        Dos(0x3E00, open.ax);
    });
}

// Links are never followed: each is a file of its own size (what du and find
// count), so a loop, a dangling link and a link to a directory all list as
// files; a name beginning with a dot is an ordinary file.
TEST_F(SimHostVolume, LinksAreFilesOfTheirOwnSizeAndDotFilesAreOrdinary) {
    ASSERT_EQ(symlink(".", (root + "/loop").c_str()), 0);
    ASSERT_EQ(symlink("nowhere/at/all", (root + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("sub dir", (root + "/tosub").c_str()), 0);
    std::ofstream(root + "/.profile") << "12345";
    struct Case {
        const char* dosName;
        int attributes;
        uint32_t sizeBytes;
    };
    const Case cases[] = {
        {"E:\\LOOP", 0x20, 1},
        {"E:\\DANGLING", 0x20, 14},
        {"E:\\TOSUB", 0x20, 7},
        {"E:\\PROFIL~1", 0x20, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SimFileAttributes(c.dosName), c.attributes) << c.dosName;
        EXPECT_EQ(SimFileSize(c.dosName), c.sizeBytes) << c.dosName;
    }
    SimRun([&] {
        std::vector<std::string> files = FindAll("E:\\*.*", 0);
        std::set<std::string> got(files.begin(), files.end());
        for (const Case& c : cases) EXPECT_EQ(got.count(c.dosName + 3), 1u) << c.dosName;
        std::vector<std::string> withDirectories = FindAll("E:\\*.*", 0x10);
        EXPECT_EQ(withDirectories.size(), files.size() + 1);  // SUBDIR~1 alone
    });
}

}  // namespace
