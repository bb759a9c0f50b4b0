// Real Linux trees as the terminal front end shows them (a host directory
// mounted as C:, the walk and the report of the program itself), against
// what find says of the same tree: every directory counted once, every file
// once however many hard links it has, every link by its own size, nothing
// followed round a link, nothing left out; and the listing rules of the
// host volume (directories whatever their write permission, "+" for what
// cannot be read, one file system) on small trees made for each.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "disk/directory_walk.h"
#include "disk/usage_report.h"
#include "platform/sim/sim_pc.h"
#include "tests/host/test_support.h"

namespace {

using test_support::ErrorLine;
using test_support::RunWithServices;

// The number a shell pipeline prints.
int64_t PipelineNumber(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    long long value = 0;
    if (pipe && fscanf(pipe, "%lld", &value) != 1) ADD_FAILURE() << command;
    if (pipe) pclose(pipe);
    return value;
}

struct FindFigures {
    int64_t directories = 0;
    int64_t bytes = 0;
};

// du -sb's rule less the directories' own sizes: files and links by their
// apparent size, a file of several hard links once.
FindFigures Find(const std::string& root) {
    std::string quoted = "'" + root + "'";
    return {PipelineNumber("find " + quoted + " -type d | wc -l"),
            PipelineNumber("find " + quoted + " \\( -type f -o -type l \\) -printf '%D %i %s\\n'"
                           " | sort -u -k1,2 | awk '{s+=$3} END {print s+0}'")};
}

void ExpectTheWalkAgreesWithFind(const std::string& root) {
    FindFigures find = Find(root);
    ASSERT_GT(find.directories, 0) << root;
    SimReset();
    SimMountHostDirectory('C', root);
    SimRunResult result = RunWithServices([] { ScanDirectoryTree(); });
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    EXPECT_EQ(scanTotals.subdirectoryCount + 1, find.directories) << root;
    EXPECT_EQ(scanTotals.treeBytes, find.bytes) << root;
    EXPECT_FALSE(scanTotals.listingTruncated) << root;
}

TEST(HostTrees, SystemTreesAgreeWithFind) {
    for (const char* root : {"/usr/share/doc", "/usr/include"}) {
        struct stat st = {};
        if (stat(root, &st) != 0) continue;
        ExpectTheWalkAgreesWithFind(root);
    }
}

// 70 levels, a file on each, dot files, a link loop, a dangling link and a
// link to a directory higher up.
TEST(HostTrees, AGeneratedDeepTreeAgreesWithFind) {
    char pattern[] = "/tmp/kelvoran-deep-XXXXXX";
    std::string root = mkdtemp(pattern);
    std::string path = root;
    for (int level = 1; level <= 70; ++level) {
        path += "/d" + std::to_string(level);
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        std::ofstream(path + "/file.txt") << std::string(static_cast<size_t>(level), 'x');
        if (level % 10 == 0) std::ofstream(path + "/.hidden") << "dot";
    }
    ASSERT_EQ(symlink(".", (root + "/d1/loop").c_str()), 0);
    ASSERT_EQ(symlink("missing", (root + "/d1/dangling").c_str()), 0);
    ASSERT_EQ(symlink("../../d1", (path + "/up").c_str()), 0);
    ExpectTheWalkAgreesWithFind(root);
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

// Wider than what the read-ahead holds at once, several times over, so the
// walk overtakes it, waits for it and finds it paused on the way.
TEST(HostTrees, AGeneratedWideTreeAgreesWithFind) {
    char pattern[] = "/tmp/kelvoran-wide-XXXXXX";
    std::string root = mkdtemp(pattern);
    for (int top = 0; top < 30; ++top) {
        std::string upper = root + "/t" + std::to_string(top);
        ASSERT_EQ(mkdir(upper.c_str(), 0755), 0);
        for (int sub = 0; sub < 60; ++sub) {
            std::string dir = upper + "/s" + std::to_string(sub);
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            std::ofstream(dir + "/f") << std::string(static_cast<size_t>(top + sub), 'x');
        }
    }
    ExpectTheWalkAgreesWithFind(root);
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

// The report over a real disk: its percentages are of the file system's
// true size, which 7303h gives, not of a 2 GiB stand-in.
TEST(HostTrees, TheReportShowsTheRealDisk) {
    SimReset();
    SimMountHostDirectory('C', "/usr/include");
    SimRunResult result = RunWithServices([] {
        ScanDirectoryTree();
        ShowUsageReport(scanTotals, 0);
    });
    ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
    std::string row = SimScreenRowText(8);
    std::string digits;
    for (char c : row.substr(0, row.find("100.0%")))
        if (c >= '0' && c <= '9') digits += c;
    FILE* df = popen("df -B1 --output=size /usr/include | tail -1", "r");
    ASSERT_NE(df, nullptr);
    long long size = 0;
    ASSERT_EQ(fscanf(df, "%lld", &size), 1);
    pclose(df);
    EXPECT_EQ(digits, std::to_string(size)) << row;
    EXPECT_EQ(row.find('%'), row.find("100.0%") + 5) << row;  // no "%" in front of a figure
}

// A tree made for one rule, and what the walk is to make of it.
struct Expected {
    int32_t subdirectories = 0;
    int64_t bytes = 0;
    bool truncated = false;
    std::string skip;  // why the case cannot run here
};

void WriteFile(const std::string& path, size_t bytes) { std::ofstream(path) << std::string(bytes, 'x'); }

void MakeDirectory(const std::string& path, mode_t mode = 0755) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    WriteFile(path + "/file", 10);
    if (mode != 0755) ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

const char ROOT_DOES_NOT_CARE[] = "runs as root, whom permissions do not stop (the kelvoran case covers it as nobody)";

// One file of 100 bytes under four names in three directories.
void HardLinks(const std::string& root, Expected& expected) {
    for (const char* directory : {"/a", "/b", "/b/c"}) MakeDirectory(root + directory);
    WriteFile(root + "/a/linked", 100);
    for (const char* name : {"/a/again", "/b/linked", "/b/c/linked"})
        ASSERT_EQ(link((root + "/a/linked").c_str(), (root + name).c_str()), 0);
    expected = {3, 30 + 100};
}

// Entered however little they may be written: DOS ignores a directory's
// read-only bit.
void WriteProtectedDirectories(const std::string& root, Expected& expected) {
    MakeDirectory(root + "/a");
    MakeDirectory(root + "/a/b", 0555);
    MakeDirectory(root + "/c", 0500);
    ASSERT_EQ(chmod((root + "/a").c_str(), 0555), 0);
    expected = {3, 30};
}

void UnreadableDirectory(const std::string& root, Expected& expected) {
    MakeDirectory(root + "/open");
    MakeDirectory(root + "/closed", 0);
    expected = {2, 10, true};
    if (geteuid() == 0) expected.skip = ROOT_DOES_NOT_CARE;
}

// Its names can be read, not looked at.
void UnsearchableDirectory(const std::string& root, Expected& expected) {
    MakeDirectory(root + "/open");
    MakeDirectory(root + "/listed", 0644);
    expected = {2, 10, true};
    if (geteuid() == 0) expected.skip = ROOT_DOES_NOT_CARE;
}

// Directories of 200-character names, deeper than the 4,096 bytes of a
// host path: the first out of reach is counted, what lies below it is not.
void BelowTheLongestPath(const std::string& root, Expected& expected) {
    std::string name(200, 'x');
    int at = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    size_t length = root.size();
    int reachable = 0;
    for (int level = 1; level <= 25; ++level) {
        ASSERT_EQ(mkdirat(at, name.c_str(), 0755), 0) << level;
        int below = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(at);
        at = below;
        ASSERT_GE(at, 0) << level;
        length += 1 + name.size();
        if (length < 4096) reachable = level;
        int file = openat(at, "file", O_CREAT | O_WRONLY, 0644);
        ASSERT_EQ(write(file, "xxxxxxxxxx", 10), 10);
        close(file);
    }
    close(at);
    expected = {reachable + 1, 10 * reachable, true};
}

// A file system of its own below the start is another disk.
void MountedBelow(const std::string& root, Expected& expected, bool crossMounts) {
    MakeDirectory(root + "/here");
    MakeDirectory(root + "/mounted");
    if (mount("tmpfs", (root + "/mounted").c_str(), "tmpfs", 0, "size=1m") != 0) {
        expected.skip = std::string("cannot mount a tmpfs here (") + strerror(errno) + "): needs root";
        return;
    }
    MakeDirectory(root + "/mounted/inside");
    WriteFile(root + "/mounted/file", 1000);
    expected = crossMounts ? Expected{3, 10 + 10 + 1000} : Expected{1, 10};
}

void MountPointLeftOut(const std::string& root, Expected& expected) { MountedBelow(root, expected, false); }
void MountPointWalked(const std::string& root, Expected& expected) { MountedBelow(root, expected, true); }

// A sparse file of 5 TiB beside a small one, in a directory of a long
// name: all of it where DOS has long names, else the most a DOS directory
// entry says.
void FileOf5TiB(const std::string& root, Expected& expected, bool longNames) {
    MakeDirectory(root + "/disk images");
    int fd = open((root + "/disk images/sparse.img").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    int made = ftruncate(fd, static_cast<off_t>(5ll << 40));
    int why = errno;
    close(fd);
    if (made != 0) {
        expected.skip = std::string("no sparse file of 5 TiB here (") + strerror(why) + ")";
        return;
    }
    expected = {1, 10 + (longNames ? 5ll << 40 : 0xFFFFFFFFll)};
}

void FileOf5TiBCountsWhole(const std::string& root, Expected& expected) { FileOf5TiB(root, expected, true); }
void FileOf5TiBWithoutLongNames(const std::string& root, Expected& expected) { FileOf5TiB(root, expected, false); }

struct RuleCase {
    const char* name;
    void (*make)(const std::string& root, Expected& expected);
    bool crossMounts;
    bool longNames = true;  // the DOS has them
};

const RuleCase RULE_CASES[] = {
    {"hard_links_once", HardLinks, false},
    {"write_protected_directories_entered", WriteProtectedDirectories, false},
    {"unreadable_directory_shows_plus", UnreadableDirectory, false},
    {"unsearchable_directory_shows_plus", UnsearchableDirectory, false},
    {"below_the_longest_path_shows_plus", BelowTheLongestPath, false},
    {"mount_point_left_out", MountPointLeftOut, false},
    {"mount_point_walked_when_asked", MountPointWalked, true},
    {"file_of_5_tib_counts_whole", FileOf5TiBCountsWhole, false},
    {"file_of_5_tib_without_long_names", FileOf5TiBWithoutLongNames, false, false},
};

class ListingRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ListingRuleTest, TheWalkCountsWhatTheRuleSays) {
    const RuleCase& c = GetParam();
    char pattern[] = "/tmp/kelvoran-rules-XXXXXX";
    std::string root = mkdtemp(pattern);
    Expected expected;
    c.make(root, expected);
    if (expected.skip.empty() && !HasFatalFailure()) {
        SimReset();
        SimMountHostDirectory('C', root);
        SimWalkHostMounts(c.crossMounts);
        SimSetLongNames(c.longNames);
        SimRunResult result = RunWithServices([] { ScanDirectoryTree(); });
        ASSERT_EQ(result.end, SimEnd::Returned) << ErrorLine();
        EXPECT_EQ(scanTotals.subdirectoryCount, expected.subdirectories);
        EXPECT_EQ(scanTotals.treeBytes, expected.bytes);
        EXPECT_EQ(scanTotals.listingTruncated, expected.truncated);
        EXPECT_EQ(SimLongSearchesOpen(), 0);
    }
    umount2((root + "/mounted").c_str(), MNT_DETACH);
    EXPECT_EQ(system(("chmod -R u+rwx '" + root + "' && rm -rf '" + root + "'").c_str()), 0);
    if (!expected.skip.empty()) GTEST_SKIP() << expected.skip;
}

INSTANTIATE_TEST_SUITE_P(Rules, ListingRuleTest, ::testing::ValuesIn(RULE_CASES), test_support::CaseName());

}  // namespace
