// Real Linux trees as the terminal front end shows them (a host directory
// mounted as C:, the walk and the report of the program itself), against
// what find says of the same tree: every directory counted once, every file
// and link by its own size, nothing followed round a link, nothing left out.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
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

// The sum of the numbers find prints, one a line.
int64_t FindSum(const std::string& arguments) {
    std::string command = "find " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    int64_t sum = 0;
    long long value = 0;
    while (pipe && fscanf(pipe, "%lld", &value) == 1) sum += value;
    if (pipe) pclose(pipe);
    return sum;
}

struct FindFigures {
    int64_t directories = 0;
    int64_t bytes = 0;
};

FindFigures Find(const std::string& root) {
    std::string quoted = "'" + root + "'";
    return {FindSum(quoted + " -type d -printf '1\\n'"),
            FindSum(quoted + " \\( -type f -o -type l \\) -printf '%s\\n'")};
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

}  // namespace
