// Files of the simulated DOS: deletion by DOS's rules, partial writes on a
// full disk and the critical error of a write-protected one.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/sim_dos_test_support.h"
#include "tests/host/test_support.h"

namespace {

using namespace sim_dos_test;

// Hidden and system files go too: only read-only files, directories and
// labels are refused.
TEST_F(SimDos, DeleteFollowsDosRules) {
    struct Case {
        const char* path;
        uint16_t error;
    };
    // Error 5 is access denied, 2 file not found. Each row names a different entry, so no deletion
    // affects another row.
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

// Two free clusters of 512 bytes hold 1024 of the 1500 bytes asked for. The carry stays clear, so
// a caller learns of the full disk only by comparing AX with the count it passed.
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
        // A failed ASSERT here leaves the lambda only; the checks after SimRun still run.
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
        // Copied before AX is changed below, so the checks see what DOS passed in.
        seen = frame;
        ++calls;
        // AL = 3 tells DOS to fail the call; AH is kept as it came.
        frame.ax = static_cast<uint16_t>((frame.ax & 0xFF00) | 3);
        return false;
    });
    MachineRegisters r;
    MachineRegisters ext;
    SimRun([&] {
        r = DosWithPath(0x3C00, "A:\\X.TMP", 0x02);
        // Function 59h describes the latest error, so it has to follow the failed create directly.
        ext = Dos(0x5900);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.di & 0xFF, 0);      // write-protect
    EXPECT_EQ(seen.ax & 0xFF, 0);      // drive A:
    EXPECT_TRUE(seen.ax & 0x0100);     // a write
    EXPECT_TRUE(Carry(r));
    // The create itself reports plain access denied (5); the extended error keeps the cause, 0x13
    // for write-protected.
    EXPECT_EQ(r.ax, 5);
    EXPECT_EQ(ext.ax, 0x13);
    EXPECT_FALSE(SimExists("A:\\X.TMP"));
}

}  // namespace
