// Find first and find next of the simulated DOS: the attribute rules, the
// dot entries, the search state that lives in the transfer area, the errors;
// the long-name searches and paths over a host directory, and a DOS without
// them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/sim_dos_test_support.h"
#include "tests/host/test_support.h"

namespace {

using namespace sim_dos_test;

// Exercises directory searches in both generations: the 8.3 calls, whose position is kept in the
// caller's transfer area, and the long-name calls, whose position is held under a handle until it
// is closed. The first tests use the in-memory C: of the SimDos fixture; the later ones add a real
// temporary directory mounted as E:. The helpers turn a set carry into an error code and a clear
// one into 0, so tables can list the expected code beside the names. All DOS calls are made inside
// SimRun.
TEST_F(SimDos, AttributeRulesOfFindFirst) {
    struct Case {
        uint16_t attributes;
        std::vector<std::string> names;
    };
    // Attribute bits widen a search rather than filter it: read-only files appear even for 0x00,
    // and HIDDIR, both hidden and a directory, needs 0x02 and 0x10 together. The label bit alone
    // finds just the label.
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
        // "*." matches names without an extension. HIDDIR has none either but is hidden, and the
        // root has no dot entries.
        EXPECT_EQ(FindAll("C:\\*.", 0x10), (std::vector<std::string>{"DIR"}));
    });
}

// Two searches are interleaved. FindNext points DOS at the given buffer before each call, so each
// search goes on from what its own 43 bytes hold.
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
        // Read-only (0x01) plus archive (0x20), as the fixture made the file.
        EXPECT_EQ(first.Attributes(), 0x21);
        EXPECT_EQ(FindNext(second), 0);
        EXPECT_EQ(second.Name(), "..");
        // 18 is "no more files": with attributes 0 the root has two matches.
        EXPECT_EQ(FindNext(first), 18);
        // A copy of the buffer carries the search on.
        Dta copy = second;
        // The copy was taken after ".." and lies at another address, yet continues with the third
        // entry.
        EXPECT_EQ(FindNext(copy), 0);
        EXPECT_EQ(copy.Name(), "INNER.DAT");
    });
}

TEST_F(SimDos, ErrorsOfFindFirst) {
    struct Case {
        const char* mask;
        uint16_t error;
    };
    // 2 means no entry matched, 3 that the directory part is not valid. HIDDEN.SYS exists but
    // attributes 0 leave it out, and a wildcard is not accepted in a directory name.
    const Case cases[] = {
        {"C:\\NOSUCH.TXT", 2},
        {"C:\\HIDDEN.SYS", 2},
        {"C:\\NODIR\\*.*", 3},
        {"C:\\DI?\\*.*", 3},
        {"Q:\\*.*", 3},
        {"c:\\dir\\inner.dat", 0},
        {"C:\\PLAINTEXTFILE.TXT", 0},  // DOS truncates to 8.3
    };
    // The name left when PLAINTEXTFILE.TXT is cut to eight characters and an extension.
    SimAddFile("C:\\PLAINTEX.TXT", 9);
    SimRun([&] {
        for (const Case& c : cases) {
            Dta dta;
            EXPECT_EQ(FindFirst(dta, c.mask, 0), c.error) << c.mask;
        }
    });
}

// ---------------------------------------------------------------------------
// The long-name functions

constexpr uint64_t FIVE_TIB = 5ull << 40;

// The record the long-name searches fill. It starts zeroed, so both names read as empty strings
// until a call writes them.
struct FindData {
    uint8_t bytes[0x13E] = {};
    std::string LongName() const { return reinterpret_cast<const char*>(bytes + 0x2C); }
    std::string ShortName() const { return reinterpret_cast<const char*>(bytes + 0x130); }
    uint64_t Size() const {
        uint64_t size = 0;
        // The size is split with its high half first, at 0x1C, and its low half at 0x20, each
        // little-endian. The loop goes from the top byte down: i = 7 reads 0x1F, i = 4 reads 0x1C,
        // i = 3 reads 0x23, i = 0 reads 0x20. For 5 TiB the high half is 0x500 and the low half 0.
        for (int i = 7; i >= 0; --i) size = size << 8 | bytes[i < 4 ? 0x20 + i : 0x1C + i - 4];
        return size;
    }
};

// AX = 71xxh with DS:DX or DS:SI at `path` (as the function takes it) and
// ES:DI at `into`, the carry as given.
MachineRegisters LongCall(uint16_t ax, const std::string& path, void* into, uint16_t intoBytes, uint16_t bx = 0,
                          uint16_t cx = 0, bool carry = true) {
    std::string z = path + '\0';
    FarAddress from = NearToFar(z.data(), static_cast<uint16_t>(z.size()));
    FarAddress to = NearToFar(into, intoBytes);
    // The path goes into both DX and SI because the functions differ in which they read. The carry
    // is set by default, so a DOS that leaves the flags alone looks like a failure.
    MachineRegisters regs{.ax = ax, .bx = bx, .cx = cx, .dx = from.offset, .si = from.offset,
                          .di = to.offset, .ds = from.segment, .es = to.segment,
                          .flags = static_cast<uint16_t>(carry ? CARRY_FLAG : 0)};
    // Find first takes its path in DX and reads SI as the date format, 1 asking for DOS dates and
    // times.
    if (ax == 0x714E) regs.si = 1;
    MachineCallInterrupt(0x21, regs);
    return regs;
}

// Every long name a search finds, in order, "long|short|size"; or the error.
std::vector<std::string> LongFindAll(const std::string& mask, uint16_t attributes, uint16_t& error) {
    std::vector<std::string> found;
    FindData data;
    MachineRegisters r = LongCall(0x714E, mask, data.bytes, sizeof data.bytes, 0, attributes);
    error = Carry(r) ? r.ax : 0;
    // A failed find first opened no search, so there is no handle to close.
    if (error) return found;
    // Saved now, since the loop overwrites r with each answer.
    uint16_t handle = r.ax;
    // Find first has already delivered an entry, so it is recorded before the next is asked for.
    do {
        found.push_back(data.LongName() + "|" + data.ShortName() + "|" + std::to_string(data.Size()));
        r = LongCall(0x714F, "", data.bytes, sizeof data.bytes, handle);
    } while (!Carry(r));
    EXPECT_EQ(r.ax, 18);
    // Reaching the end does not close the search; without this call the handle would stay open.
    EXPECT_FALSE(Carry(LongCall(0x71A1, "", nullptr, 0, handle)));
    return found;
}

// E: a host directory with a long-named file, a sparse file of 5 TiB, a
// name that is 8.3 already and a long-named directory; C: an in-memory one.
class SimLongNames : public SimDos {
protected:
    std::string root;
    void SetUp() override {
        // The base resets the machine, so it has to run before E: is mounted.
        SimDos::SetUp();
        // mkdtemp writes the final name into its argument, which must therefore be a writable
        // array.
        char pattern[] = "/tmp/simlongXXXXXX";
        root = mkdtemp(pattern);
        std::ofstream(root + "/a long file name.txt") << "hello";
        std::ofstream(root + "/PLAIN.TXT") << "plain";
        int fd = open((root + "/huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the file takes next to no disk space.
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(FIVE_TIB)), 0);
        close(fd);
        mkdir((root + "/Long Directory").c_str(), 0755);
        std::ofstream(root + "/Long Directory/inner.txt") << "12345678";
        SimMountHostDirectory('E', root);
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
};

TEST_F(SimLongNames, SearchesFindLongNamesAndWholeSizes) {
    struct Case {
        const char* mask;
        uint16_t attributes;
        std::vector<std::string> found;  // sorted
        uint16_t error;
    };
    const std::string huge = "huge.bin|HUGE.BIN|" + std::to_string(FIVE_TIB);
    // The short name is empty when the long one is already a valid upper-case 8.3 name, as with
    // PLAIN.TXT; huge.bin differs in case and so has one. Sorting is by byte, which puts capitals
    // before small letters and ".." before "." because '.' sorts below '|'.
    const Case cases[] = {
        {"E:\\*.*", 0, {"PLAIN.TXT||5", "a long file name.txt|ALONGF~1.TXT|5", huge}, 0},
        {"E:\\*", 0x10, {"Long Directory|LONGDI~1|0", "PLAIN.TXT||5", "a long file name.txt|ALONGF~1.TXT|5", huge}, 0},
        {"E:\\*.bin", 0, {huge}, 0},
        {"E:\\HUGE.BIN", 0, {huge}, 0},  // by its short name, in any case
        {"e:\\a long*", 0, {"a long file name.txt|ALONGF~1.TXT|5"}, 0},
        {"E:\\LONGDI~1\\*.*", 0x10, {"..||0", ".||0", "inner.txt|INNER.TXT|8"}, 0},
        {"E:\\LONGDI~1\\*.*", 0, {"inner.txt|INNER.TXT|8"}, 0},
        {"C:\\*.*", 0x10, {"DIR||0", "PLAIN.TXT||10", "RO.TXT||11"}, 0},
        {"E:\\nothing*", 0, {}, 2},
        {"E:\\NODIR\\*.*", 0, {}, 3},
        {"E:\\", 0, {}, 3},
    };
    SimRun([&] {
        for (const Case& c : cases) {
            uint16_t error = 0;
            std::vector<std::string> found = LongFindAll(c.mask, c.attributes, error);
            // A host directory comes in no fixed order.
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, c.found) << c.mask;
            EXPECT_EQ(error, c.error) << c.mask;
        }
        // Every successful search above was closed, and the failed ones left nothing open.
        EXPECT_EQ(SimLongSearchesOpen(), 0);
        // The short search says what a DOS directory entry holds.
        Dta dta;
        ASSERT_EQ(FindFirst(dta, "E:\\HUGE.BIN", 0), 0);
        // The short search has 32 bits for the size, so 5 TiB shows as the largest value; its low
        // half alone would read 0.
        EXPECT_EQ(dta.Size(), 0xFFFFFFFFu);
    });
}

TEST_F(SimLongNames, ASearchLivesUntilItsHandleIsClosed) {
    SimRun([&] {
        FindData data;
        MachineRegisters first = LongCall(0x714E, "E:\\*.*", data.bytes, sizeof data.bytes);
        ASSERT_FALSE(Carry(first));
        // Reuses the buffer of the first search: unlike the short search, the position does not
        // live there.
        MachineRegisters second = LongCall(0x714E, "C:\\*.*", data.bytes, sizeof data.bytes);
        ASSERT_FALSE(Carry(second));
        EXPECT_NE(first.ax, second.ax);
        EXPECT_EQ(SimLongSearchesOpen(), 2);
        EXPECT_FALSE(Carry(LongCall(0x71A1, "", nullptr, 0, first.ax)));
        // A closed handle is invalid (6) both for a second close and for find next, while the
        // other search goes on undisturbed.
        MachineRegisters closed = LongCall(0x71A1, "", nullptr, 0, first.ax);
        EXPECT_TRUE(Carry(closed));
        EXPECT_EQ(closed.ax, 6);
        MachineRegisters next = LongCall(0x714F, "", data.bytes, sizeof data.bytes, first.ax);
        EXPECT_TRUE(Carry(next));
        EXPECT_EQ(next.ax, 6);
        EXPECT_FALSE(Carry(LongCall(0x714F, "", data.bytes, sizeof data.bytes, second.ax)));
        EXPECT_EQ(data.LongName(), "RO.TXT");  // the in-memory drive's second entry
    });
}

TEST_F(SimLongNames, PathsInTheirLongAndTrueForm) {
    struct Case {
        const char* path;
        uint16_t cx;
        std::string answer;  // "@" the host directory
        uint16_t error;
    };
    // CX = 0x0002 gives the path behind the drive letter, for E: the host's own; 0x8002 keeps the
    // letter. C: has nothing behind it and answers in DOS form. A trailing backslash is dropped
    // except at a root, and a missing last component is error 3 like a missing directory.
    const Case cases[] = {
        {"E:\\LONGDI~1", 0x0002, "@/Long Directory", 0},
        {"E:\\LONGDI~1\\", 0x0002, "@/Long Directory", 0},
        {"E:\\LONGDI~1\\INNER.TXT", 0x0002, "@/Long Directory/inner.txt", 0},
        {"E:\\", 0x0002, "@", 0},
        {"E:\\LONGDI~1", 0x8002, "E:\\Long Directory", 0},
        {"E:\\", 0x8002, "E:\\", 0},
        {"C:\\DIR", 0x0002, "C:\\DIR", 0},
        {"C:\\DIR\\INNER.DAT", 0x0002, "C:\\DIR\\INNER.DAT", 0},
        {"E:\\NOSUCH", 0x0002, "", 3},
        {"C:\\NOSUCH\\X", 0x0002, "", 3},
    };
    SimRun([&] {
        for (const Case& c : cases) {
            char answer[261] = {};
            MachineRegisters r = LongCall(0x7160, c.path, answer, sizeof answer, 0, c.cx);
            std::string expected = c.answer;
            // The host directory is known only at run time: "@/Long Directory" becomes root plus
            // "/Long Directory", and "@" alone the root itself.
            if (!expected.empty() && expected[0] == '@') expected = root + expected.substr(1);
            EXPECT_EQ(Carry(r) ? std::string() : std::string(answer), expected) << c.path;
            EXPECT_EQ(Carry(r) ? r.ax : 0, c.error) << c.path;
        }
    });
}

// A DOS without them clears AL and leaves the flags as the caller had them.
TEST_F(SimLongNames, ADosWithoutThemClearsAL) {
    // Comes after SetUp, so E: is still mounted and only the functions are gone.
    SimSetLongNames(false);
    SimRun([&] {
        FindData data;
        for (uint16_t ax : {0x714E, 0x714F, 0x71A1, 0x7160}) {
            for (bool carry : {true, false}) {
                // One set of arguments serves all four functions: BX = 1 where a handle is read,
                // CX = 2 where attributes or a subfunction are.
                MachineRegisters r = LongCall(ax, "E:\\*.*", data.bytes, sizeof data.bytes, 1, 0x0002, carry);
                EXPECT_EQ(r.ax, 0x7100) << ax;
                // With the carry clear beforehand, a missing function looks like success unless AX
                // is checked.
                EXPECT_EQ(Carry(r), carry) << ax;
            }
        }
    });
}

}  // namespace
