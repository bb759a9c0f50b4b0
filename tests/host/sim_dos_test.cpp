// The simulated DOS where it is easy to get wrong: the search state that lives
// in the transfer area, DOS's attribute rules, the dot entries, host-directory
// names, critical errors and partial writes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sys/statvfs.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/test_support.h"

namespace {

struct Dta {
    uint8_t bytes[43] = {};
    std::string Name() const { return reinterpret_cast<const char*>(bytes + 30); }
    uint8_t Attributes() const { return bytes[21]; }
    uint32_t Size() const {
        return static_cast<uint32_t>(bytes[26] | (bytes[27] << 8) | (bytes[28] << 16)) |
               (static_cast<uint32_t>(bytes[29]) << 24);
    }
};

MachineRegisters Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t ds = 0) {
    return test_support::Call(0x21, ax, bx, cx, dx, ds);
}

// Function `ax` with `path` at DS:DX, NUL-terminated as DOS takes it.
MachineRegisters DosWithPath(uint16_t ax, const std::string& path, uint16_t cx = 0) {
    std::string z = path + '\0';
    FarAddress a = NearToFar(z.data(), static_cast<uint16_t>(z.size()));
    return Dos(ax, 0, cx, a.offset, a.segment);
}

bool Carry(const MachineRegisters& r) { return (r.flags & CARRY_FLAG) != 0; }

void SetDta(Dta& dta) {
    FarAddress a = NearToFar(dta.bytes, sizeof dta.bytes);
    Dos(0x1A00, 0, 0, a.offset, a.segment);
}

// Error code or 0, and the name found.
uint16_t FindFirst(Dta& dta, const std::string& mask, uint16_t attributes) {
    SetDta(dta);
    MachineRegisters r = DosWithPath(0x4E00, mask, attributes);
    return Carry(r) ? r.ax : 0;
}

uint16_t FindNext(Dta& dta) {
    SetDta(dta);
    MachineRegisters r = Dos(0x4F00);
    return Carry(r) ? r.ax : 0;
}

std::vector<std::string> FindAll(const std::string& mask, uint16_t attributes) {
    Dta dta;
    std::vector<std::string> names;
    for (uint16_t e = FindFirst(dta, mask, attributes); e == 0; e = FindNext(dta)) names.push_back(dta.Name());
    return names;
}

class SimDos : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        SimAddFile("C:\\PLAIN.TXT", 10);
        SimAddFile("C:\\RO.TXT", 11, 0x21);
        SimAddFile("C:\\HIDDEN.SYS", 12, 0x02);
        SimAddFile("C:\\SYSTEM.SYS", 13, 0x04);
        SimAddDirectory("C:\\DIR");
        SimAddDirectory("C:\\HIDDIR", 0x12);
        SimAddFile("C:\\DIR\\INNER.DAT", 14);
        SimSetVolumeLabel('C', "DATADISK");
    }
};

TEST_F(SimDos, AttributeRulesOfFindFirst) {
    struct Case {
        uint16_t attributes;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0x00, {"PLAIN.TXT", "RO.TXT"}},
        {0x01, {"PLAIN.TXT", "RO.TXT"}},
        {0x02, {"PLAIN.TXT", "RO.TXT", "HIDDEN.SYS"}},
        {0x04, {"PLAIN.TXT", "RO.TXT", "SYSTEM.SYS"}},
        {0x10, {"PLAIN.TXT", "RO.TXT", "DIR"}},
        {0x12, {"PLAIN.TXT", "RO.TXT", "HIDDEN.SYS", "DIR", "HIDDIR"}},
        {0x08, {"DATADISK"}},
    };
    SimRun([&] {
        for (const Case& c : cases) EXPECT_EQ(FindAll("C:\\*.*", c.attributes), c.names) << c.attributes;
    });
}

TEST_F(SimDos, DotEntriesComeInSubdirectoriesOnly) {
    SimRun([] {
        EXPECT_EQ(FindAll("C:\\DIR\\*.*", 0x10), (std::vector<std::string>{".", "..", "INNER.DAT"}));
        EXPECT_EQ(FindAll("C:\\DIR\\*.*", 0x00), (std::vector<std::string>{"INNER.DAT"}));
        EXPECT_EQ(FindAll("C:\\*.", 0x10), (std::vector<std::string>{"DIR"}));
    });
}

TEST_F(SimDos, SearchStateLivesInTheTransferArea) {
    SimRun([] {
        Dta first;
        Dta second;
        ASSERT_EQ(FindFirst(first, "C:\\*.*", 0), 0);
        EXPECT_EQ(first.Name(), "PLAIN.TXT");
        ASSERT_EQ(FindFirst(second, "C:\\DIR\\*.*", 0x10), 0);
        EXPECT_EQ(second.Name(), ".");
        EXPECT_EQ(FindNext(first), 0);
        EXPECT_EQ(first.Name(), "RO.TXT");
        EXPECT_EQ(first.Size(), 11u);
        EXPECT_EQ(first.Attributes(), 0x21);
        EXPECT_EQ(FindNext(second), 0);
        EXPECT_EQ(second.Name(), "..");
        EXPECT_EQ(FindNext(first), 18);
        // A copy of the buffer carries the search on.
        Dta copy = second;
        EXPECT_EQ(FindNext(copy), 0);
        EXPECT_EQ(copy.Name(), "INNER.DAT");
    });
}

TEST_F(SimDos, ErrorsOfFindFirst) {
    struct Case {
        const char* mask;
        uint16_t error;
    };
    const Case cases[] = {
        {"C:\\NOSUCH.TXT", 2},
        {"C:\\HIDDEN.SYS", 2},
        {"C:\\NODIR\\*.*", 3},
        {"C:\\DI?\\*.*", 3},
        {"Q:\\*.*", 3},
        {"c:\\dir\\inner.dat", 0},
        {"C:\\PLAINTEXTFILE.TXT", 0},  // DOS truncates to 8.3
    };
    SimAddFile("C:\\PLAINTEX.TXT", 9);
    SimRun([&] {
        for (const Case& c : cases) {
            Dta dta;
            EXPECT_EQ(FindFirst(dta, c.mask, 0), c.error) << c.mask;
        }
    });
}

// Hidden and system files go too: only read-only files, directories and
// labels are refused.
TEST_F(SimDos, DeleteFollowsDosRules) {
    struct Case {
        const char* path;
        uint16_t error;
    };
    const Case cases[] = {
        {"C:\\PLAIN.TXT", 0}, {"C:\\RO.TXT", 5}, {"C:\\HIDDEN.SYS", 0}, {"C:\\DIR", 5}, {"C:\\GONE.TXT", 2},
    };
    SimRun([&] {
        for (const Case& c : cases) {
            MachineRegisters r = DosWithPath(0x4100, c.path);
            EXPECT_EQ(Carry(r) ? r.ax : 0, c.error) << c.path;
        }
    });
    EXPECT_FALSE(SimExists("C:\\PLAIN.TXT"));
    EXPECT_FALSE(SimExists("C:\\HIDDEN.SYS"));
    EXPECT_TRUE(SimExists("C:\\RO.TXT"));
}

TEST(SimDosWrites, AFullDiskTakesWhatFitsWithoutAnError) {
    SimReset();
    SimGeometry g;
    g.sectorsPerCluster = 1;
    g.bytesPerSector = 512;
    g.freeClusters = 2;
    SimAddVolume('D', g);
    std::vector<uint8_t> data(1500, 0xAB);
    SimRun([&] {
        MachineRegisters c = DosWithPath(0x3C00, "D:\\OUT.BIN");
        ASSERT_FALSE(Carry(c));
        FarAddress buf = NearToFar(data.data(), static_cast<uint16_t>(data.size()));
        MachineRegisters w = Dos(0x4000, c.ax, 1500, buf.offset, buf.segment);
        EXPECT_FALSE(Carry(w));
        EXPECT_EQ(w.ax, 1024);
        Dos(0x3E00, c.ax);
    });
    EXPECT_EQ(SimFileSize("D:\\OUT.BIN"), 1024u);
    EXPECT_EQ(SimFreeClusters('D'), 0);
}

TEST(SimDosWrites, AWriteProtectedDiskAsksInt24hAndHonoursFail) {
    SimReset();
    SimGeometry g;
    g.writeProtected = true;
    SimAddVolume('A', g);
    MachineRegisters seen;
    int calls = 0;
    SimInstallForeignHandler(0x24, [&](MachineRegisters& frame) {
        seen = frame;
        ++calls;
        frame.ax = static_cast<uint16_t>((frame.ax & 0xFF00) | 3);
        return false;
    });
    MachineRegisters r;
    MachineRegisters ext;
    SimRun([&] {
        r = DosWithPath(0x3C00, "A:\\X.TMP", 0x02);
        ext = Dos(0x5900);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.di & 0xFF, 0);      // write-protect
    EXPECT_EQ(seen.ax & 0xFF, 0);      // drive A:
    EXPECT_TRUE(seen.ax & 0x0100);     // a write
    EXPECT_TRUE(Carry(r));
    EXPECT_EQ(r.ax, 5);
    EXPECT_EQ(ext.ax, 0x13);
    EXPECT_FALSE(SimExists("A:\\X.TMP"));
}

TEST(SimDosDrives, SelectDiskReportsLastDriveAsDosDoes) {
    struct Case {
        std::vector<char> drives;
        uint8_t count;
    };
    const Case cases[] = {{{'C'}, 5}, {{'A', 'C', 'D'}, 5}, {{'C', 'G'}, 7}, {{'C', 'Z'}, 26}};
    for (const Case& c : cases) {
        SimReset();
        for (char d : c.drives) SimAddVolume(d);
        SimRun([&] {
            MachineRegisters r = Dos(0x0E00, 0, 0, 25);  // Z:, refused unless present
            EXPECT_EQ(r.ax & 0xFF, c.count);
        });
    }
}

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
    const Case cases[] = {
        {"\\DIR", 0, "DIR"},          {"DEEP", 0, "DIR\\DEEP"},   {"..", 0, "DIR"},
        {"..\\HIDDIR", 0, "HIDDIR"},  {"C:\\", 0, ""},            {"dir\\.\\deep\\", 0, "DIR\\DEEP"},
        {"\\PLAIN.TXT", 3, "DIR\\DEEP"}, {"\\..", 3, "DIR\\DEEP"}, {"D:\\OTHER", 0, "DIR\\DEEP"},
        {"Q:\\", 3, "DIR\\DEEP"},
    };
    SimRun([&] {
        for (const Case& c : cases) {
            MachineRegisters r = DosWithPath(0x3B00, c.path);
            EXPECT_EQ(Carry(r) ? r.ax : 0, c.error) << c.path;
            EXPECT_EQ(CurrentDirectoryOf(3), c.currentOfC) << c.path;
        }
        EXPECT_EQ(CurrentDirectoryOf(4), "OTHER");
        EXPECT_EQ(CurrentDirectoryOf(0), "DIR\\DEEP");  // the default drive, C:
        EXPECT_EQ(CurrentDirectoryOf(5), "error 15");
    });
}

TEST(SimDosDate, TheDefaultDateIsATuesday) {
    SimReset();
    SimRun([] {
        MachineRegisters r = Dos(0x2A00);
        EXPECT_EQ(r.cx, 2026);
        EXPECT_EQ(r.dx, 0x0C16);
        EXPECT_EQ(r.ax & 0xFF, 2);
    });
}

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

// ---------------------------------------------------------------------------
// Extended free space (INT 21h AX=7303h)

struct ExtendedAnswer {
    bool carry = false;
    uint16_t ax = 0;
    uint32_t fields[9] = {};  // size word, then the eight 32-bit counts
};

ExtendedAnswer AskExtendedFreeSpace(const std::string& drive) {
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
    uint64_t cluster = static_cast<uint64_t>(answer.fields[1]) * answer.fields[2];
    ASSERT_FALSE(answer.carry);
    ASSERT_GT(cluster, 0u);
    EXPECT_EQ(cluster * answer.fields[4], static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize);
    // Other programs (parallel tests among them) take and give back room
    // between the two readings, so the free figure only has to be close.
    int64_t avail = static_cast<int64_t>(fs.f_bavail) * fs.f_frsize;
    int64_t answered = static_cast<int64_t>(cluster * answer.fields[3]);
    EXPECT_LT(answered > avail ? answered - avail : avail - answered, int64_t{64} << 20);
    EXPECT_GE(MachineDirectoryPathLimit('H' - 'A'), 4095);
    EXPECT_EQ(MachineDirectoryPathLimit('C' - 'A'), 67);
}

}  // namespace
