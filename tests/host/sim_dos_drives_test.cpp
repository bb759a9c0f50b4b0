// Drives and directories of the simulated DOS: the drive selection, the
// current directory's paths, and the extended free space.
#include <gtest/gtest.h>
#include <string.h>

#include <sys/statvfs.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/sim_dos_test_support.h"
#include "tests/host/test_support.h"

namespace {

using namespace sim_dos_test;

// Checks what the simulated DOS answers about its drives: how many letters it reports, which
// directory is current on each, and how much room is left. Each test first sets up the machine, by
// SimReset or the SimDos fixture, then raises INT 21h inside SimRun and compares registers and
// buffers. Drive numbers depend on the call: selection counts A: as 0, the current-directory query
// counts it as 1 and keeps 0 for the default drive. AskExtendedFreeSpace enters SimRun itself,
// while CurrentDirectoryOf relies on its caller being inside one.
TEST(SimDosDrives, SelectDiskReportsLastDriveAsDosDoes) {
    struct Case {
        std::vector<char> drives;
        uint8_t count;
    };
    // The count is the number of the highest letter present, but at least 5: C: alone would be 3
    // and gives 5, G: gives 7, Z: gives 26.
    const Case cases[] = {{{'C'}, 5}, {{'A', 'C', 'D'}, 5}, {{'C', 'G'}, 7}, {{'C', 'Z'}, 26}};
    for (const Case& c : cases) {
        SimReset();
        for (char d : c.drives) SimAddVolume(d);
        SimRun([&] {
            // AL holds the count whether the selection succeeds or not; the last row is the one
            // where Z: exists.
            MachineRegisters r = Dos(0x0E00, 0, 0, 25);  // Z:, refused unless present
            EXPECT_EQ(r.ax & 0xFF, c.count);
        });
    }
}

// Returns failures as text, such as "error 15", so that one string comparison covers both
// outcomes; a root directory gives the empty string.
std::string CurrentDirectoryOf(uint8_t drive) {
    char buffer[64] = {};
    FarAddress a = NearToFar(buffer, sizeof buffer);
    MachineRegisters r;
    r.ax = 0x4700;
    r.dx = drive;
    r.ds = a.segment;
    r.si = a.offset;
    MachineCallInterrupt(0x21, r);
    return (r.flags & CARRY_FLAG) ? "error " + std::to_string(r.ax) : std::string(buffer);
}

TEST_F(SimDos, ChangeDirectoryResolvesPathsAsDosDoes) {
    SimAddDirectory("C:\\DIR\\DEEP");
    SimAddVolume('D');
    SimAddDirectory("D:\\OTHER");
    struct Case {
        const char* path;
        uint16_t error;
        const char* currentOfC;  // 47h for C: afterwards, no leading backslash
    };
    // The rows build on each other, each starting where the last one left C:. DEEP from DIR gives
    // DIR\DEEP, ".." returns to DIR, "..\HIDDIR" crosses to its sibling. Reordering them changes
    // the expected results.
    const Case cases[] = {
        {"\\DIR", 0, "DIR"},          {"DEEP", 0, "DIR\\DEEP"},   {"..", 0, "DIR"},
        {"..\\HIDDIR", 0, "HIDDIR"},  {"C:\\", 0, ""},            {"dir\\.\\deep\\", 0, "DIR\\DEEP"},
        {"\\PLAIN.TXT", 3, "DIR\\DEEP"}, {"\\..", 3, "DIR\\DEEP"}, {"D:\\OTHER", 0, "DIR\\DEEP"},
        {"Q:\\", 3, "DIR\\DEEP"},
    };
    SimRun([&] {
        for (const Case& c : cases) {
            MachineRegisters r = DosWithPath(0x3B00, c.path);
            // AX is an error code only when the carry is set, so otherwise 0 stands for success.
            EXPECT_EQ(Carry(r) ? r.ax : 0, c.error) << c.path;
            // Checked after refused changes too: they must leave the current directory as it was.
            EXPECT_EQ(CurrentDirectoryOf(3), c.currentOfC) << c.path;
        }
        // The D:\OTHER row moved D: without making it the default drive.
        EXPECT_EQ(CurrentDirectoryOf(4), "OTHER");
        EXPECT_EQ(CurrentDirectoryOf(0), "DIR\\DEEP");  // the default drive, C:
        EXPECT_EQ(CurrentDirectoryOf(5), "error 15");
    });
}

// ---------------------------------------------------------------------------
// Extended free space (INT 21h AX=7303h)

struct ExtendedAnswer {
    bool carry = false;
    uint16_t ax = 0;
    uint32_t fields[9] = {};  // size word, then the eight 32-bit counts
};

// Prefills the record so that a field DOS never wrote can be told from a written zero, then
// decodes it once the run is over.
ExtendedAnswer AskExtendedFreeSpace(const std::string& drive) {
    // The NUL is part of the string, so size() covers it when the far address is made.
    std::string z = drive + '\0';
    uint8_t record[44];
    memset(record, 0xEE, sizeof record);
    record[0] = 0;
    record[1] = 0;
    ExtendedAnswer answer;
    SimRun([&] {
        FarAddress name = NearToFar(z.data(), static_cast<uint16_t>(z.size()));
        FarAddress into = NearToFar(record, sizeof record);
        MachineRegisters regs{.ax = 0x7303, .cx = sizeof record, .dx = name.offset, .di = into.offset,
                              .ds = name.segment, .es = into.segment};
        MachineCallInterrupt(0x21, regs);
        answer.carry = (regs.flags & CARRY_FLAG) != 0;
        answer.ax = regs.ax;
    });
    answer.fields[0] = record[0] | (record[1] << 8);
    for (int i = 0; i < 8; ++i) {
        // The counts start at offset 4, behind the size word and two bytes that are not looked at;
        // the eighth ends at byte 35 of 44.
        const uint8_t* at = record + 4 + 4 * i;
        answer.fields[1 + i] = at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
    }
    return answer;
}

TEST(SimDosExtendedFreeSpace, AnsweredUnknownOrFailingAsTheDriveIsSet) {
    struct Case {
        const char* name;
        SimExtendedFreeSpace kind;
        uint32_t totalClusters, freeClusters;  // 0: the 16-bit counts
        bool carry;
        uint16_t al;
        uint32_t fields[9];
    };
    // After the size come sectors per cluster, bytes per sector, free and total clusters, the same
    // two in sectors, and again in clusters. In the first row 10000 * 4 = 40000 free sectors. An
    // unknown call leaves the carry clear and is told by AL = 0 alone, with the record untouched.
    const Case cases[] = {
        {"the 16-bit figures", SimExtendedFreeSpace::Answered, 0, 0, false, 0x03,
         {44, 4, 512, 10000, 20000, 40000, 80000, 10000, 20000}},
        {"a drive of 1 TB", SimExtendedFreeSpace::Answered, 122070312, 48828125, false, 0x03,
         {44, 4, 512, 48828125, 122070312, 195312500, 488281248, 48828125, 122070312}},
        {"a DOS without the call", SimExtendedFreeSpace::Unknown, 0, 0, false, 0x00,
         {0, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}},
        {"a failing call", SimExtendedFreeSpace::Failing, 0, 0, true, 0x15,
         {0, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}},
    };
    for (const Case& c : cases) {
        SimReset();
        SimGeometry g;
        g.extendedFreeSpace = c.kind;
        g.extendedTotalClusters = c.totalClusters;
        g.extendedFreeClusters = c.freeClusters;
        SimSetGeometry('C', g);
        ExtendedAnswer answer = AskExtendedFreeSpace("C:\\");
        EXPECT_EQ(answer.carry, c.carry) << c.name;
        EXPECT_EQ(answer.ax & 0xFF, c.al) << c.name;
        for (int i = 0; i < 9; ++i) EXPECT_EQ(answer.fields[i], c.fields[i]) << c.name << " field " << i;
    }
    SimReset();
    EXPECT_TRUE(AskExtendedFreeSpace("Q:\\").carry);
}

// A host directory answers with its file system's own figures, whatever
// their size; function 36h keeps to 16-bit cluster counts.
TEST(SimDosExtendedFreeSpace, AHostDirectoryAnswersItsFileSystemsFigures) {
    SimReset();
    SimMountHostDirectory('H', "/tmp");
    ExtendedAnswer answer = AskExtendedFreeSpace("H:\\");
    struct statvfs fs = {};
    ASSERT_EQ(statvfs("/tmp", &fs), 0);
    // Sectors per cluster times bytes per sector, widened first so the byte totals below stay in
    // 64 bits.
    uint64_t cluster = static_cast<uint64_t>(answer.fields[1]) * answer.fields[2];
    ASSERT_FALSE(answer.carry);
    // A zero cluster size would make the products below meaningless.
    ASSERT_GT(cluster, 0u);
    EXPECT_EQ(cluster * answer.fields[4], static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize);
    // Other programs (parallel tests among them) take and give back room
    // between the two readings, so the free figure only has to be close.
    int64_t avail = static_cast<int64_t>(fs.f_bavail) * fs.f_frsize;
    int64_t answered = static_cast<int64_t>(cluster * answer.fields[3]);
    // The difference is taken larger minus smaller, and may be up to 64 MiB.
    EXPECT_LT(answered > avail ? answered - avail : avail - answered, int64_t{64} << 20);
    // The limit is asked by zero-based drive, H: being 7 and C: 2.
    EXPECT_GE(MachineDirectoryPathLimit('H' - 'A'), 4095);
    EXPECT_EQ(MachineDirectoryPathLimit('C' - 'A'), 67);
}

}  // namespace
