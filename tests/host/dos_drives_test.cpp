// Drives and directories on the simulated PC: the current directory of a
// drive and the change of the default drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "services/dos/dos_call.h"
#include "services/dos/dos_drives.h"
#include "services/runtime/text.h"
#include "tests/host/test_support.h"

namespace {

using test_support::Outcome;
using test_support::RunWithServices;
using test_support::Str;

// Directories are set before the default drive, and an empty list keeps the state SimReset leaves.
struct CurrentDirectoryCase {
    char defaultDrive;
    std::vector<std::string> currentDirectories;
    const char* argument;
    const char* expected;
};

// An empty argument means the default drive: with D: as default, the fifth row gives D:\GAMES. A
// letter overrides it, as in the last row.
const CurrentDirectoryCase CURRENT_DIRECTORY_CASES[] = {
    {'C', {}, "", "C:\\"},
    {'C', {"C:\\UTIL\\BIN"}, "", "C:\\UTIL\\BIN"},
    {'C', {"C:\\UTIL\\BIN"}, "c", "C:\\UTIL\\BIN"},
    {'C', {"D:\\GAMES"}, "d:", "D:\\GAMES"},
    {'D', {"D:\\GAMES"}, "", "D:\\GAMES"},
    {'D', {"C:\\UTIL"}, "C:\\ANYTHING", "C:\\UTIL"},  // only the letter counts
};

TEST(CurrentDirectory, GivesLetterColonBackslashAndThePath) {
    for (const CurrentDirectoryCase& c : CURRENT_DIRECTORY_CASES) {
        SimReset();
        SimAddVolume('D');
        SimAddDirectory("C:\\UTIL\\BIN");
        SimAddDirectory("D:\\GAMES");
        for (const std::string& path : c.currentDirectories) SimSetCurrentDirectory(path);
        SimSetDefaultDrive(c.defaultDrive);
        // No row expects "unset", so a call that ends early cannot pass.
        std::string directory = "unset";
        RunWithServices([&] { directory = Str(CurrentDirectory(c.argument)); });
        EXPECT_EQ(directory, c.expected) << "argument \"" << c.argument << "\"";
    }
}

// 68 is what the failure mapping gives for DOS code 15, invalid drive.
TEST(CurrentDirectory, AMissingDriveIsADosFailure) {
    SimReset();
    EXPECT_EQ(Outcome([] { CurrentDirectory("Q"); }), "Error 68");
}

struct ChangeDriveCase {
    const char* drive;
    const char* outcome;
    // Stays 'C' in the error rows: a refused argument must not move the default.
    char defaultAfter;
};

// "[" directly follows 'Z' in ASCII, so it catches an upper bound that is one too high.
const ChangeDriveCase CHANGE_DRIVE_CASES[] = {
    {"d", "", 'D'},
    {"D:\\GAMES", "", 'D'},
    {"a", "", 'A'},
    {"", "Error 5", 'C'},
    {"1", "Error 5", 'C'},
    {"[", "Error 5", 'C'},
};

TEST(ChangeDrive, SelectsTheDriveOfTheFirstLetter) {
    for (const ChangeDriveCase& c : CHANGE_DRIVE_CASES) {
        SimReset();
        SimAddVolume('A');
        SimAddVolume('D');
        EXPECT_EQ(Outcome([&] { ChangeDrive(c.drive); }), c.outcome) << c.drive;
        EXPECT_EQ(SimDefaultDrive(), c.defaultAfter) << c.drive;
    }
}

TEST(ChangeDrive, ALetterBeyondTheLastLogicalDriveIsError5) {
    SimReset();
    // The count that function 0Eh answers is DOS's; ask it the same way.
    uint16_t count = 0;
    // Function 0Eh also selects the drive in DL, so the current drive is read first and selected
    // again.
    RunWithServices([&] {
        MachineRegisters regs;
        DosCall(DOS_DEFAULT_DRIVE, regs);
        // Only AL holds the drive number; the other registers start from zero.
        regs = MachineRegisters{.dx = static_cast<uint16_t>(regs.ax & 0xFF)};
        DosCall(DOS_SELECT_DRIVE, regs);
        count = regs.ax & 0xFF;
    });
    ASSERT_GE(count, 3);
    ASSERT_LE(count, 26);
    // With a count of 5, 'F' is refused and 'E' is the last letter. At 26 no letter lies beyond.
    if (count < 26) {
        std::string beyond(1, static_cast<char>('A' + count));
        EXPECT_EQ(Outcome([&] { ChangeDrive(beyond.c_str()); }), "Error 5") << beyond;
    }
    std::string last(1, static_cast<char>('A' + count - 1));
    // The last drive may have no volume, so other outcomes are accepted.
    EXPECT_NE(Outcome([&] { ChangeDrive(last.c_str()); }), "Error 5") << last;
}

}  // namespace
