// Residency on the simulated PC: sleeps and wake-ups, what the interrupted
// program keeps, and the removal.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lifecycle/program_state.h"
#include "resident_test_support.h"
#include "services/lifetime.h"
#include "services/residency/resident.h"
#include "services/runtime/program_end.h"

namespace {

const std::string KELVORAN_SIGNATURE = "KELVORANKELVORAN";

using namespace resident_test;

// ---------------------------------------------------------------------------
// Sleeps and wake-ups

class SleepWakeTest : public ::testing::TestWithParam<bool> {};

// The interrupted program takes the memory the image gave up and writes
// into it; each wake-up exchanges it with the image and the next sleep
// gives it back.
TEST_P(SleepWakeTest, KeepsTheProgramAndTheInterruptedProgramsMemory) {
    BuildPc(Pc{GetParam(), 64});
    uint16_t block = 0;
    int checks = 0;
    int damaged = 0;
    SimForeground foreground;
    foreground.step = [&] {
        if (block == 0) {
            MachineRegisters regs = Call(0x21, 0x4800, 0x0800);
            if (regs.flags & CARRY_FLAG) return;
            block = regs.ax;
            for (uint16_t i = 0; i < 0x2000; ++i) FarPokeByte(block, i, static_cast<uint8_t>(i * 13 + 5));
            return;
        }
        ++checks;
        for (uint16_t i = 0; i < 0x2000; ++i) {
            if (FarPeekByte(block, i) != static_cast<uint8_t>(i * 13 + 5)) ++damaged;
        }
    };
    SimSetForeground(foreground);
    ActivationAt(300);
    ActivationAt(400);
    ActivationAt(500);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(SimWakeUps(), 3);
    EXPECT_NE(block, 0);
    EXPECT_GT(checks, 0);
    EXPECT_EQ(damaged, 0);
    EXPECT_TRUE(programState.startDirectory == Text("C:\\WORK"));
    EXPECT_TRUE(programState.screenImagePath == Text("C:\\WORK\\SCREEN.IMG"));
    EXPECT_TRUE(SimIsResident());
    EXPECT_EQ(SimOpenFileCount(), 0);
}

// The memory around a pop-up is the interrupted program's: the pop-up lists
// into the pool inside its image, marks a tree larger than that "+", and
// asks DOS for no memory.
TEST(SleepWakeTest, APopUpOverATreeLargerThanThePoolMarksTheCountPartial) {
    BuildPc(Pc{false, 0});
    for (int i = 0; i < 2000; ++i) {
        SimAddDirectory("C:\\WORK\\P" + std::to_string(i / 40) + "\\D" + std::to_string(1000000 + i) + ".EXT");
    }
    ScreenShot report;
    WatchScreen(0x16, [] { return ScreenShows("Directories use:"); }, report);
    HotKeyAt(300);
    KeyAt(5000, ESC);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    ASSERT_TRUE(report.taken);
    // The pool's 28,672 bytes, each record with its 8 bytes of figures and
    // 2 of index: "C:\\WORK\\" 19, A, FG and A\\B 37, the 50 parents 690,
    // then 1,214 of the 23-byte children; the start counts too.
    EXPECT_EQ(report.Text(12, 20, 21), "1268+Directories use:");
    EXPECT_EQ(SimDosCallCount(0x48), 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, SleepWakeTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "ExpandedMemory" : "SwapFile"); });

// What the interrupted program had before an activation, each tick.
struct InterruptedState {
    FarAddress dta;
    std::string directory;
    uint16_t process = 0;
    char drive = 0;
    bool operator==(const InterruptedState& o) const {
        return dta.segment == o.dta.segment && dta.offset == o.dta.offset && directory == o.directory &&
               process == o.process && drive == o.drive;
    }
};

InterruptedState ReadInterruptedState() {
    InterruptedState state;
    MachineRegisters regs = Call(0x21, 0x2F00);
    state.dta = {regs.es, regs.bx};
    char path[64] = {};
    FarAddress at = NearToFar(path, sizeof path);
    regs = MachineRegisters();
    regs.ax = 0x4700;
    regs.ds = at.segment;
    regs.si = at.offset;
    MachineCallInterrupt(0x21, regs);
    state.directory = path;
    state.process = Call(0x21, 0x5100).bx;
    state.drive = static_cast<char>('A' + (Call(0x21, 0x1900).ax & 0xFF));
    return state;
}

TEST(InterruptedProgramTest, FindsItsTransferAddressDirectoryAndProcessUnchanged) {
    BuildPc();
    std::vector<InterruptedState> seen;
    static const char DIRECTORY[] = "C:\\WORK\\FG";
    SimForeground foreground;
    foreground.step = [&seen] {
        if (seen.empty()) {
            MachineRegisters regs = Call(0x21, 0x4800, 0x0008);
            Call(0x21, 0x1A00, 0, 0, 0, regs.ax);
            FarAddress path = NearToFar(DIRECTORY, sizeof DIRECTORY);
            Call(0x21, 0x3B00, 0, 0, path.offset, path.segment);
        }
        seen.push_back(ReadInterruptedState());
    };
    SimSetForeground(foreground);
    ActivationAt(300);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(SimWakeUps(), 1);
    ASSERT_GT(seen.size(), 100u);
    EXPECT_EQ(seen.front().directory, "WORK\\FG");
    EXPECT_EQ(seen.front().dta.offset, 0);
    EXPECT_NE(seen.front().process, ProgramSegmentPrefix());
    for (const InterruptedState& state : seen) ASSERT_TRUE(state == seen.front());
}

// Keys typed ahead of a busy program, then Alt+D: they wait out the pop-up
// and are in the BIOS buffer, in order, when the program runs again; what was
// typed during the pop-up (an x, the closing key) never reaches it.
struct TypeAheadCase {
    const char* name;
    bool ems;
    uint8_t reportKey;
    uint16_t bufferSlot;  // where the BIOS buffer's head and tail stand first
};

const TypeAheadCase TYPE_AHEAD_CASES[] = {
    {"EscExpandedMemory", true, ESC, BDA_KEYBOARD_BUFFER},
    {"EscSwapFile", false, ESC, BDA_KEYBOARD_BUFFER},
    {"EscAcrossTheBuffersEnd", false, ESC, BDA_KEYBOARD_BUFFER + 28},
    {"RemovalByU", false, U, BDA_KEYBOARD_BUFFER + 30},
};

class TypeAheadTest : public ::testing::TestWithParam<TypeAheadCase> {};

TEST_P(TypeAheadTest, StaysForTheInterruptedProgramAndNoKeyOfThePopUpIsAdded) {
    const TypeAheadCase& c = GetParam();
    BuildPc(Pc{c.ems, c.ems ? uint16_t{64} : uint16_t{0}});
    FarPokeWord(BIOS_DATA_SEGMENT, BDA_KEYBOARD_HEAD, c.bufferSlot);
    FarPokeWord(BIOS_DATA_SEGMENT, BDA_KEYBOARD_TAIL, c.bufferSlot);
    constexpr uint8_t A = 0x1E, B = 0x30, C = 0x2E, X = 0x2D;
    KeyAt(280, A);
    KeyAt(284, B);
    KeyAt(288, C);
    HotKeyAt(300);
    KeyAt(320, X);
    KeyAt(330, c.reportKey);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, c.reportKey == U ? SimEnd::Removed : SimEnd::Resident);
    EXPECT_EQ(SimWakeUps(), 1);
    EXPECT_EQ(SimBiosKeyBuffer(), std::vector<uint16_t>({0x1E61, 0x3062, 0x2E63}));
}

INSTANTIATE_TEST_SUITE_P(Sessions, TypeAheadTest, ::testing::ValuesIn(TYPE_AHEAD_CASES), CaseName());

// A program whose open failed and that asks DOS why (AH=59h) only later, with
// Ctrl+Break checking on (AH=33h): each time it asks, across a pop-up whose
// walk and swap file met failures and successes of their own, it gets its own
// answers. The simulated DOS, as FreeDOS, clears the error at each file call.
struct DosStateSeen {
    uint16_t error = 0;
    uint16_t classAction = 0;
    uint8_t locus = 0;
    uint8_t breakCheck = 0;
    bool operator==(const DosStateSeen& o) const {
        return error == o.error && classAction == o.classAction && locus == o.locus && breakCheck == o.breakCheck;
    }
};

class DosStateTest : public ::testing::TestWithParam<std::pair<bool, uint8_t>> {};

TEST_P(DosStateTest, TheExtendedErrorAndTheBreakCheckComeBack) {
    auto [ems, reportKey] = GetParam();
    BuildPc(Pc{ems, ems ? uint16_t{64} : uint16_t{0}});
    static const char MISSING[] = "C:\\WORK\\MISSING.TXT";
    std::vector<DosStateSeen> seen;
    bool failed = false;
    SimForeground foreground;
    foreground.step = [&] {
        if (!failed) {
            failed = true;
            FarAddress path = NearToFar(MISSING, sizeof MISSING);
            EXPECT_TRUE(Call(0x21, 0x3D00, 0, 0, path.offset, path.segment).flags & CARRY_FLAG);
            Call(0x21, 0x3301, 0, 0, 1);
            return;
        }
        MachineRegisters error = Call(0x21, 0x5900);
        MachineRegisters breakCheck = Call(0x21, 0x3300);
        seen.push_back({error.ax, error.bx, static_cast<uint8_t>(error.cx >> 8), static_cast<uint8_t>(breakCheck.dx)});
    };
    SimSetForeground(foreground);
    ActivationAt(300, reportKey);
    SimRunResult result = RunResident();
    EXPECT_EQ(SimWakeUps(), 1);
    EXPECT_EQ(result.end, reportKey == U ? SimEnd::Removed : SimEnd::Resident);
    ASSERT_GT(seen.size(), 100u);
    const DosStateSeen own = {2, 0x0803, 0x02, 1};
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_TRUE(seen[i] == own) << "look " << i << ": error " << seen[i].error << ", break " << int(seen[i].breakCheck);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, DosStateTest,
                         ::testing::Values(std::make_pair(true, ESC), std::make_pair(false, ESC),
                                           std::make_pair(false, U)),
                         [](const auto& info) {
                             return std::string(info.param.first ? "ExpandedMemory" : "SwapFile") +
                                    (info.param.second == U ? "RemovalByU" : "Esc");
                         });

// A program loaded after ours has its PSP in the memory our image takes
// while awake; DOS notes the caller's stack in the current PSP at almost
// every call. The activation must make no such call before its own process
// is current, nor after the interrupted one is again, or it writes into its
// own image.
TEST(InterruptedProgramTest, WhosePspLiesInTheImageLeavesTheImageUntouched) {
    for (bool ems : {false, true}) {
        SCOPED_TRACE(ems ? "expanded memory" : "swap file");
        BuildPc(Pc{ems, 0});
        uint16_t process = 0;
        SimForeground foreground;
        foreground.step = [&process] {
            if (process != 0) return;
            process = static_cast<uint16_t>(SimImageSegment() + 0x20);
            Call(0x21, 0x5000, process);
        };
        SimSetForeground(foreground);
        ActivationAt(300);
        ActivationAt(600);
        SimRunResult result = RunResident();
        EXPECT_EQ(result.end, SimEnd::Resident);
        EXPECT_EQ(SimWakeUps(), 2);
        EXPECT_FALSE(SimImageTouched());
    }
}

// The swap file deleted or spoilt while the program sleeps: the image is
// lost. The hot key's wake-up says so with a high tone, takes what is left of
// the file away and removes the resident part (or, with a vector held by a
// later program, leaves it an inert link); the interrupted program goes on.
enum class Spoil { Delete, Truncate, Overwrite };

struct SpoilCase {
    Spoil spoil;
    bool laterHook;  // a later program hooked INT 9 on top of the kernel
};

class SpoiltSwapFileTest : public ::testing::TestWithParam<SpoilCase> {};

TEST_P(SpoiltSwapFileTest, RemovesTheResidentPart) {
    SpoilCase c = GetParam();
    BuildPc(Pc{false, 0});
    bool spoilt = false;
    SimForeground foreground;
    foreground.step = [&spoilt, c] {
        if (spoilt) return;
        spoilt = true;
        if (c.laterHook) SimInstallForeignHandler(0x09, [](MachineRegisters&) { return true; });
        switch (c.spoil) {
        case Spoil::Delete: {
            FarAddress path = NearToFar(SWAP_FILE, sizeof SWAP_FILE);
            Call(0x21, 0x4301, 0, 0, path.offset, path.segment);
            Call(0x21, 0x4100, 0, 0, path.offset, path.segment);
            break;
        }
        case Spoil::Truncate: SimAddFile(SWAP_FILE, IMAGE_PARAGRAPHS * 16, 0x02); break;
        case Spoil::Overwrite: {
            std::vector<uint8_t> bytes = SimFileContents(SWAP_FILE);
            for (size_t i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
            SimAddFileContents(SWAP_FILE, bytes, 0x02);
            break;
        }
        }
    };
    SimSetForeground(foreground);
    ActivationAt(300);
    HotKeyAt(400);  // no longer taken
    SimRunResult result = RunResident();
    EXPECT_TRUE(spoilt);
    EXPECT_EQ(result.end, SimEnd::Removed);
    EXPECT_EQ(SimWakeUps(), 0);
    EXPECT_FALSE(SimIsResident());
    EXPECT_FALSE(SimExists(SWAP_FILE));
    EXPECT_EQ(SimOpenFileCount(), 0);
    std::vector<SimTone> tones = SimTones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].divisor, 1356);
    // The Esc meant for the report and the second hot key reach the
    // interrupted program.
    EXPECT_EQ(SimBiosKeyBuffer(), std::vector<uint16_t>({0x011B, 0x2000}));
    EXPECT_EQ(AmisNumberOf(KELVORAN_SIGNATURE), -1);
    EXPECT_EQ(SimVectorIsOriginal(0x21), !c.laterHook);
    if (c.laterHook) {
        EXPECT_EQ(SimProgramBlockParagraphs(), SimKernelParagraphs());
    } else {
        EXPECT_EQ(SimLargestFreeParagraphs(), 0xA000 - 0x0201);
    }
}

const SpoilCase SPOIL_CASES[] = {
    {Spoil::Delete, false}, {Spoil::Truncate, false}, {Spoil::Overwrite, false}, {Spoil::Delete, true}};

std::string SpoilCaseName(const ::testing::TestParamInfo<SpoilCase>& info) {
    static const char* const NAMES[] = {"Deleted", "Truncated", "Overwritten"};
    return std::string(NAMES[static_cast<int>(info.param.spoil)]) + (info.param.laterHook ? "UnderALaterHook" : "");
}

INSTANTIATE_TEST_SUITE_P(Spoils, SpoiltSwapFileTest, ::testing::ValuesIn(SPOIL_CASES), SpoilCaseName);

// A run that ends while the program is awake leaves the interrupted program
// suspended inside DOS; the next PC starts clean all the same.
TEST(SleepWakeTest, AFreshPcAfterARunThatEndedAwake) {
    BuildPc();
    SimForeground foreground;
    foreground.insideDos = true;
    foreground.callsIdle = true;
    SimSetForeground(foreground);
    HotKeyAt(20);
    SimRunResult awake = SimRun([] {
        StartServices();
        RegisterHotKey(HOT_KEY);
        ResidentSleep(Text(SWAP_FILE), -1);
    });
    EXPECT_EQ(awake.end, SimEnd::Returned);
    EXPECT_EQ(SimWakeUps(), 1);
    BuildPc();
    EXPECT_EQ(Call(0x21, 0x3400).bx, 0x0101);
    EXPECT_EQ(FarPeekByte(0x0070, 0x0101), 0);
    ActivationAt(300);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(SimWakeUps(), 1);
}

// ---------------------------------------------------------------------------
// The removal

class RemovalTest : public ::testing::TestWithParam<bool> {};

TEST_P(RemovalTest, ReleasesTheStorageGivesTheVectorsBackAndFreesTheMemory) {
    BuildPc(Pc{GetParam(), 64});
    ActivationAt(300, U);
    HotKeyAt(400);  // after the removal: nothing happens
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Removed);
    EXPECT_EQ(SimWakeUps(), 1);
    EXPECT_FALSE(SimIsResident());
    EXPECT_FALSE(SimExists(SWAP_FILE));
    EXPECT_EQ(SimEmsHandlesInUse(), 0);
    if (GetParam()) {
        EXPECT_EQ(SimEmsFreePages(), 64);
    }
    for (uint8_t v : KERNEL_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(v)) << int(v);
    for (uint8_t v : SERVICE_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(v)) << int(v);
    // Everything above DOS's own block, the environment included, is free.
    EXPECT_EQ(SimLargestFreeParagraphs(), 0xA000 - 0x0201);
    // The Alt+D after the removal reached the interrupted program.
    EXPECT_EQ(SimBiosKeyBuffer(), std::vector<uint16_t>({0x2000}));
    EXPECT_EQ(SimOpenFileCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, RemovalTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "ExpandedMemory" : "SwapFile"); });

// Another program hooked int 9 while ours slept: U is refused with a
// message, and Alt+D goes on working.
TEST(RemovalTest, IsRefusedWhileAnotherProgramHoldsOurVector) {
    BuildPc();
    ScreenShot message;
    WatchScreen(0x16, [] { return ScreenReads(11, 18, "Cannot be removed"); }, message);
    int keysSeen = 0;
    bool hooked = false;
    SimForeground foreground;
    foreground.step = [&] {
        if (hooked) return;
        hooked = true;
        SimInstallForeignHandler(0x09, [&keysSeen](MachineRegisters&) {
            ++keysSeen;
            return true;
        });
    };
    SimSetForeground(foreground);
    ActivationAt(300, U);
    KeyAt(360, SPACE);  // closes the message
    ActivationAt(400);
    std::vector<std::string> screenBefore = SimScreenText();
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(SimWakeUps(), 2);
    EXPECT_TRUE(SimIsResident());
    EXPECT_GT(keysSeen, 0);
    ASSERT_TRUE(message.taken);
    EXPECT_EQ(message.Text(11, 18, 41), "Cannot be removed: a program loaded after");
    EXPECT_EQ(message.Text(12, 18, 38), "it has taken over the same interrupts.");
    EXPECT_EQ(message.Text(13, 18, 33), "Press any key; Alt+D still works.");
    EXPECT_EQ(SimScreenText(), screenBefore);
    EXPECT_EQ(SimEmsHandlesInUse(), 1);
}

// Ctrl+Break at any moment of an activation ends it there and then: the
// interrupted program (or the shell, in the foreground) gets its screen,
// cursor and directory back, the resident copy is removed, and the keys that
// follow are the program's. The walk stands in C:\WORK\D3 when a break in
// the scan comes.
constexpr uint8_t X_KEY = 0x2D;

struct BreakCase {
    const char* name;
    bool resident;
    bool atReport;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class BreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakTest, EndsTheActivationAtOnceAndGivesEverythingBack) {
    const BreakCase& c = GetParam();
    BuildPc(Pc{false, 0});
    if (!c.resident) SimSetCommandTail("");
    for (int i = 0; i < 6; ++i) SimAddDirectory("C:\\WORK\\D" + std::to_string(i));
    for (int row = 1; row <= 25; ++row) SimWriteScreenText(row, row, "the interrupted program", 0x1E);
    SetBiosCursor(9, 33);
    std::vector<uint8_t> before = ScreenBytes();
    uint32_t breakTick = c.resident ? 330 : 30;
    if (c.resident) HotKeyAt(300);
    ScreenShot report, afterBreak;
    if (c.atReport) {
        WatchScreen(0x08, [=] { return SimTicks() >= breakTick - 2; }, report);
        SimQueueScanCodeAt(breakTick, CTRL);
        for (uint8_t code : {0xE0, 0x46, 0xE0, 0xC6}) SimQueueScanCodeAt(breakTick, code);
        SimQueueScanCodeAt(breakTick + 1, CTRL | 0x80);
    } else {
        test_support::BreakWhenEntering("C:\\WORK\\D3");
    }
    if (c.resident) {
        WatchScreen(0x08, [=] { return SimTicks() >= breakTick + 10; }, afterBreak);
        KeyAt(breakTick + 20, X_KEY);
    }
    SimRunResult result = c.resident ? RunResident() : SimRun([] { RunProgram(); });
    if (c.atReport) {
        ASSERT_TRUE(report.taken);
        EXPECT_EQ(report.Text(7, 19, 5), " Dir:");
    }
    EXPECT_EQ(result.end, c.resident ? SimEnd::Removed : SimEnd::Exited);
    if (!c.resident) {
        EXPECT_EQ(result.exitCode, FAILURE_EXIT_CODE);
    }
    EXPECT_EQ(ScreenBytes(), before);
    EXPECT_EQ(SimCursorRow(), 9);
    EXPECT_EQ(SimCursorColumn(), 33);
    EXPECT_EQ(SimCurrentDirectory('C'), "C:\\WORK");
    EXPECT_FALSE(SimExists(SWAP_FILE));
    if (c.resident) {
        ASSERT_TRUE(afterBreak.taken);
        EXPECT_EQ(afterBreak.cells, before);
        EXPECT_EQ(SimWakeUps(), 1);
    }
    for (uint8_t v : SERVICE_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(v)) << int(v);
    EXPECT_TRUE(SimVectorIsOriginal(9));
    EXPECT_EQ(SimBiosKeyBuffer(), c.resident ? std::vector<uint16_t>({0x2D78}) : std::vector<uint16_t>());
}

const BreakCase BREAK_CASES[] = {
    {"ResidentInTheScan", true, false},
    {"ResidentAtTheReport", true, true},
    {"ForegroundInTheScan", false, false},
    {"ForegroundAtTheReport", false, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, BreakTest, ::testing::ValuesIn(BREAK_CASES), CaseName());

// Ctrl+Break while the refusal is shown ends the program there as well, and
// the message goes with it.
TEST(RemovalTest, BreakAtTheRefusalGivesTheScreenBack) {
    BuildPc(Pc{false, 0});
    for (int row = 1; row <= 25; ++row) SimWriteScreenText(row, row, "the interrupted program", 0x1E);
    SetBiosCursor(9, 33);
    std::vector<uint8_t> before = ScreenBytes();
    ScreenShot message;
    WatchScreen(0x08, [] { return ScreenReads(11, 18, "Cannot be removed"); }, message);
    bool hooked = false;
    SimForeground foreground;
    foreground.step = [&hooked] {
        if (hooked) return;
        hooked = true;
        SimInstallForeignHandler(0x09, [](MachineRegisters&) { return true; });
    };
    SimSetForeground(foreground);
    ActivationAt(300, U);
    SimQueueScanCodeAt(350, CTRL);
    for (uint8_t code : {0xE0, 0x46, 0xE0, 0xC6}) SimQueueScanCodeAt(350, code);
    SimQueueScanCodeAt(351, CTRL | 0x80);
    SimRunResult result = RunResident();
    EXPECT_TRUE(message.taken);
    EXPECT_EQ(result.end, SimEnd::Removed);
    EXPECT_EQ(ScreenBytes(), before);
    EXPECT_EQ(SimCursorRow(), 9);
    EXPECT_EQ(SimCursorColumn(), 33);
    EXPECT_FALSE(SimExists(SWAP_FILE));
}

// The end while another program holds our vectors: the storage goes, but
// the kernel stays in memory as a link of that program's chains.
TEST(RemovalTest, LeavesAnInertKernelWhileAnotherProgramHoldsOurVector) {
    BuildPc(Pc{false, 0});
    bool hooked = false;
    SimForeground foreground;
    foreground.step = [&hooked] {
        if (hooked) return;
        hooked = true;
        SimInstallForeignHandler(0x09, [](MachineRegisters&) { return true; });
    };
    SimSetForeground(foreground);
    HotKeyAt(300);
    SimQueueScanCodeAt(330, CTRL);
    SimQueueScanCodeAt(330, 0xE0);
    SimQueueScanCodeAt(330, 0x46);
    SimQueueScanCodeAt(330, 0xE0);
    SimQueueScanCodeAt(330, 0xC6);
    SimQueueScanCodeAt(331, CTRL | 0x80);
    KeyAt(340, SPACE);
    HotKeyAt(400);  // passes through the inert kernel to the BIOS
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Removed);
    EXPECT_EQ(SimWakeUps(), 1);
    EXPECT_FALSE(SimIsResident());
    EXPECT_FALSE(SimExists(SWAP_FILE));
    EXPECT_FALSE(SimVectorIsOriginal(0x09));
    EXPECT_FALSE(SimVectorIsOriginal(0x21));
    EXPECT_EQ(SimProgramBlockParagraphs(), SimKernelParagraphs());
    // The break acts at once: the Space typed after it is the program's.
    EXPECT_EQ(SimBiosKeyBuffer(), std::vector<uint16_t>({0x3920, 0x2000}));
    EXPECT_EQ(AmisNumberOf(KELVORAN_SIGNATURE), -1);
}

// KELVORAN /U run while a copy sleeps: the copy removes itself when its
// vectors are still its own, and stays as it was otherwise.
struct RemoveRequestCase {
    const char* name;
    bool ems;
    bool laterHook;  // a later program hooked INT 9 on top of the kernel
};

class RemoveRequestTest : public ::testing::TestWithParam<RemoveRequestCase> {};

TEST_P(RemoveRequestTest, RemovesTheSleepingCopyUnlessALaterProgramHookedItsVectors) {
    const RemoveRequestCase& c = GetParam();
    BuildPc(Pc{c.ems, 64});
    int answer = -1;
    SimForeground foreground;
    foreground.step = [&answer, c] {
        if (answer >= 0) return;
        if (c.laterHook) SimInstallForeignHandler(0x09, [](MachineRegisters&) { return true; });
        int number = AmisNumberOf(KELVORAN_SIGNATURE);
        answer = Call(0x2D, static_cast<uint16_t>(number << 8 | 0x02)).ax & 0xFF;
    };
    SimSetForeground(foreground);
    ActivationAt(400);  // removed: the keys reach the interrupted program
    SimRunResult result = RunResident();
    EXPECT_EQ(answer, c.laterHook ? 0x01 : 0xFF);
    EXPECT_EQ(result.end, c.laterHook ? SimEnd::Resident : SimEnd::Removed);
    EXPECT_EQ(SimIsResident(), c.laterHook);
    EXPECT_EQ(SimWakeUps(), c.laterHook ? 1 : 0);
    EXPECT_EQ(SimExists(SWAP_FILE), !c.ems && c.laterHook);
    EXPECT_EQ(SimEmsHandlesInUse(), c.ems && c.laterHook ? 1 : 0);
    EXPECT_EQ(SimOpenFileCount(), 0);
    if (c.laterHook) return;
    EXPECT_EQ(SimBiosKeyBuffer(), std::vector<uint16_t>({0x2000, 0x011B}));
    for (uint8_t v : KERNEL_VECTORS) EXPECT_TRUE(SimVectorIsOriginal(v)) << int(v);
    EXPECT_EQ(SimLargestFreeParagraphs(), 0xA000 - 0x0201);
    EXPECT_EQ(AmisNumberOf(KELVORAN_SIGNATURE), -1);
}

const RemoveRequestCase REMOVE_REQUEST_CASES[] = {
    {"ExpandedMemory", true, false},
    {"SwapFile", false, false},
    {"ExpandedMemoryUnderALaterHook", true, true},
    {"SwapFileUnderALaterHook", false, true},
};

INSTANTIATE_TEST_SUITE_P(Storage, RemoveRequestTest, ::testing::ValuesIn(REMOVE_REQUEST_CASES), CaseName());

// Without U: the kernel answers the alternate multiplex interrupt while it
// is resident, on the first number free at the first sleep, and no longer
// after the removal.
TEST(AmisTest, AnsweredOnlyWhileResident) {
    BuildPc();
    InstallAmisProgram(0x00, "OTHERCO OTHERTSR", 0x3B, 0x0004);
    std::vector<std::pair<bool, int>> answers;
    SimForeground foreground;
    foreground.step = [&answers] { answers.push_back({SimIsResident(), AmisNumberOf(KELVORAN_SIGNATURE)}); };
    SimSetForeground(foreground);
    ActivationAt(300, U);
    RunResident();
    int resident = 0, removed = 0;
    for (const auto& [isResident, number] : answers) {
        EXPECT_EQ(number, isResident ? 1 : -1);
        ++(isResident ? resident : removed);
    }
    EXPECT_GT(resident, 0);
    EXPECT_GT(removed, 0);
}

// What a tool that lists resident programs reads of the sleeping kernel: its
// version and description, its hooked interrupts (the list ends with 2Dh)
// and its hot key, Alt+D with Ctrl disallowed.
TEST(AmisTest, ListsTheKernelsInterruptsAndHotKey) {
    BuildPc();
    std::vector<MachineRegisters> check, hooks, keys;
    std::string description;
    std::vector<uint8_t> hookList, keyList;
    SimForeground foreground;
    foreground.step = [&] {
        if (!SimIsResident() || !check.empty()) return;
        int number = AmisNumberOf(KELVORAN_SIGNATURE);
        ASSERT_EQ(number, 0);
        check.push_back(Call(0x2D, 0x0000));
        char text[40] = {};
        FarRead(check[0].dx, static_cast<uint16_t>(check[0].di + 16), text, sizeof text - 1);
        description = text;
        hooks.push_back(Call(0x2D, 0x0004, 0x08));
        for (int i = 0; i < 24; ++i) hookList.push_back(FarPeekByte(hooks[0].dx, static_cast<uint16_t>(hooks[0].bx + i)));
        keys.push_back(Call(0x2D, 0x0005));
        for (int i = 0; i < 8; ++i) keyList.push_back(FarPeekByte(keys[0].dx, static_cast<uint16_t>(keys[0].bx + i)));
    };
    SimSetForeground(foreground);
    ActivationAt(300, U);
    RunResident();
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].ax & 0xFF, 0xFF);
    EXPECT_EQ(check[0].cx, 0x0100);
    EXPECT_EQ(description, "Disk space pop-up");
    EXPECT_EQ(hooks[0].ax & 0xFF, 0x04);
    const uint8_t vectors[] = {0x08, 0x09, 0x10, 0x13, 0x16, 0x21, 0x28, 0x2D};
    for (size_t i = 0; i < sizeof vectors; ++i) EXPECT_EQ(hookList[i * 3], vectors[i]) << i;
    EXPECT_EQ(keys[0].ax & 0xFF, 0xFF);
    EXPECT_EQ(keyList, std::vector<uint8_t>({0x01, 1, 0x20, 0x08, 0x00, 0x04, 0x05, 0x00}));
}

}  // namespace
