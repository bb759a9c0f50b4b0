// Keys, waits, the beep and Ctrl+Break on the simulated PC.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/sim_pc.h"
#include "services/console/console.h"
#include "services/console/keyboard_hook.h"
#include "services/console/keys.h"
#include "services/console/speaker.h"
#include "tests/host/test_support.h"

namespace {

using test_support::CaseName;
using test_support::Bytes;
using test_support::EndsWithError;
using test_support::RunConsole;
using test_support::Str;
using test_support::TrimmedRow;

// Polls as a program does until a key comes or `ticks` have passed.
std::string PollKey(uint32_t ticks) {
    uint32_t until = SimTicks() + ticks;
    while (SimTicks() < until) {
        Text key = ReadKey();
        if (!key.IsEmpty()) return Str(key);
    }
    return "";
}

// Lets every scripted key event reach the keyboard interrupt, reading no key.
void DeliverScript() {
    while (SimPendingKeyEvents() > 0) WaitSecondsOrKey(1);
}

class ConsoleKeyboard : public ::testing::Test {
protected:
    void SetUp() override { SimReset(); }
};

// ---------------------------------------------------------------------------
// ReadKey

struct BiosKeyCase {
    uint8_t ascii;
    uint8_t scan;
    const char* key;
    size_t length;
};

TEST_F(ConsoleKeyboard, ReadKeyReportsCharactersAndExtendedKeys) {
    const BiosKeyCase cases[] = {
        {0x1B, 0x01, "\x1B", 1},    // Esc
        {'a', 0x1E, "a", 1},
        {'\r', 0x1C, "\r", 1},
        {'\r', 0xE0, "\r", 1},      // the grey Enter
        {0x00, 0x48, "\0\x48", 2},  // up arrow
        {0xE0, 0x48, "\0\x48", 2},  // the grey up arrow
        {0x00, 0x85, "\0\x85", 2},  // F11
        {0x00, 0x3B, "\0\x3B", 2},  // F1
        {0x00, 0x20, "\0\x20", 2},  // Alt+D
        {0xE0, 0x00, "\xE0", 1},    // code 224 typed on the numeric pad
    };
    for (const BiosKeyCase& c : cases) {
        SimReset();
        RunConsole([&] {
            SimPushBiosKey(c.ascii, c.scan);
            EXPECT_EQ(Str(ReadKey()), Bytes(c.key, c.length)) << int(c.ascii) << '/' << int(c.scan);
            EXPECT_EQ(Str(ReadKey()), "");
        });
    }
}

TEST_F(ConsoleKeyboard, ReadKeyWithNoKeyWaitingReturnsAtOnce) {
    RunConsole([] {
        uint32_t before = SimTicks();
        EXPECT_EQ(Str(ReadKey()), "");
        EXPECT_LE(SimTicks() - before, 1u);
    });
}

TEST_F(ConsoleKeyboard, ReadKeyTakesKeysFromTheKeyboard) {
    RunConsole([] {
        SimKeyEscape();
        EXPECT_EQ(PollKey(20), "\x1B");
        SimPressKey(sim_scan::UP);
        EXPECT_EQ(PollKey(20), Bytes("\0\x48", 2));
        SimPressKey(sim_scan::UP, true);
        EXPECT_EQ(PollKey(20), Bytes("\0\x48", 2));
        SimPressKey(sim_scan::F11);
        EXPECT_EQ(PollKey(20), Bytes("\0\x85", 2));
        SimTypeText("u");
        EXPECT_EQ(PollKey(20), "u");
        EXPECT_TRUE(SimBiosKeyBuffer().empty());
    });
}

TEST_F(ConsoleKeyboard, ReadKeyWorksWithoutTheEnhancedFunctions) {
    SimSetEnhancedKeyboard(false);
    RunConsole([] {
        SimPushBiosKey('a', 0x1E);
        EXPECT_EQ(Str(ReadKey()), "a");
        SimPushBiosKey(0x00, 0x48);
        EXPECT_EQ(Str(ReadKey()), Bytes("\0\x48", 2));
        SimKeyEscape();
        EXPECT_EQ(PollKey(20), "\x1B");
        EXPECT_EQ(Str(ReadKey()), "");
    });
}

// ---------------------------------------------------------------------------
// Ctrl+Break

TEST_F(ConsoleKeyboard, CtrlBreakNeverReachesTheKeyBuffer) {
    RunConsole([] {
        SimPressCtrlBreak();
        DeliverScript();
        EXPECT_NE(breakRequested, 0);
        EXPECT_TRUE(SimBiosKeyBuffer().empty());
        // Nor does the E0 before the release, which a BIOS would take for
        // the next key's.
        EXPECT_EQ(FarPeekByte(BIOS_DATA_SEGMENT, BDA_KEYBOARD_STATUS) & 0x02, 0);
        breakRequested = 0;
    });
}

TEST_F(ConsoleKeyboard, CtrlBreakEndsTheProgramAtTheNextPrint) {
    bool printed = false;
    SimRunResult result = RunConsole([&] {
        SimPressCtrlBreak();
        DeliverScript();
        MoveCursor(3, 1);
        PrintText("after break");
        printed = true;
    });
    EXPECT_FALSE(printed);
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_EQ(TrimmedRow(3), "");
    EXPECT_TRUE(SimVectorIsOriginal(9));
}

TEST_F(ConsoleKeyboard, CtrlScrollLockIsABreakToo) {
    bool printed = false;
    SimRunResult result = RunConsole([&] {
        SimPressCtrlKey(sim_scan::SCROLL_LOCK);
        DeliverScript();
        PrintText("x");
        printed = true;
    });
    EXPECT_FALSE(printed);
    EXPECT_EQ(result.end, SimEnd::Exited);
}

// With no key waiting too: a key wait must not hold the break until a key
// comes, which would be the next program's.
TEST_F(ConsoleKeyboard, CtrlBreakEndsTheProgramAtTheNextReadKey) {
    bool returned = false;
    SimRunResult result = RunConsole([&] {
        SimPressCtrlBreak();
        DeliverScript();
        ReadKey();
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(result.end, SimEnd::Exited);
    EXPECT_EQ(result.exitCode, FAILURE_EXIT_CODE);
}

TEST_F(ConsoleKeyboard, OtherKeysPassOnToTheBios) {
    RunConsole([] {
        SimPressCtrlKey(sim_scan::D);
        SimPressAltKey(sim_scan::D);
        SimTypeText("Ok");
        WaitSecondsOrKey(0.5);
        DeliverScript();
        EXPECT_EQ(breakRequested, 0);
    });
    std::vector<uint16_t> expected = {0x2004, 0x2000, 0x184F, 0x256B};
    EXPECT_EQ(SimBiosKeyBuffer(), expected);
}

TEST_F(ConsoleKeyboard, RemovingTheHandlersGivesVectorNineBack) {
    RunConsole([] {
        EXPECT_FALSE(SimVectorIsOriginal(9));
        RemoveConsoleHandlers();
        EXPECT_TRUE(SimVectorIsOriginal(9));
    });
}

// ---------------------------------------------------------------------------
// WaitSecondsOrKey

struct WaitCase {
    double seconds;
    uint32_t ticks;
};

TEST_F(ConsoleKeyboard, WaitCountsRoundedTicks) {
    const WaitCase cases[] = {{10, 182}, {1, 18}, {0.5, 9}, {0.03, 1}, {0.02, 0}, {60, 1092}, {0.082, 1}};
    for (const WaitCase& c : cases) {
        SimReset();
        RunConsole([&] {
            uint32_t before = SimTicks();
            WaitSecondsOrKey(c.seconds);
            // Reading the clock to start from may itself take a tick.
            uint32_t elapsed = SimTicks() - before;
            EXPECT_GE(elapsed, c.ticks) << c.seconds << " s";
            EXPECT_LE(elapsed, c.ticks + (c.ticks > 0 ? 1 : 0)) << c.seconds << " s";
        });
    }
}

// Bytes from the keyboard, each at a tick after the wait began, and the tick
// at which a 10-second wait ends: at a key's make code only. A release (of
// the Enter that started the program, say) never ends it.
struct WaitKeyCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> bytes;
    uint32_t endsAtTick;
    std::vector<uint16_t> buffered;  // the key stays for whoever reads next
};

void PrintTo(const WaitKeyCase& c, std::ostream* os) { *os << c.name; }

const WaitKeyCase WAIT_KEY_CASES[] = {
    {"AKeyPressed", {{40, sim_scan::U}, {41, sim_scan::U | 0x80}}, 40, {0x1675}},
    {"AReleaseOfAKeyHeldBefore", {{3, sim_scan::ENTER | 0x80}}, 182, {}},
    {"AShiftReleasedThenAKey", {{25, sim_scan::LEFT_SHIFT | 0x80}, {60, sim_scan::SPACE}}, 60, {0x3920}},
    {"AGreyKeyPressed", {{30, 0xE0}, {30, sim_scan::UP}}, 30, {0x48E0}},
    {"AGreyKeyReleased", {{30, 0xE0}, {30, sim_scan::UP | 0x80}}, 182, {}},
    {"AShiftPressed", {{70, sim_scan::LEFT_SHIFT}}, 70, {}},
};

class WaitKeyTest : public ::testing::TestWithParam<WaitKeyCase> {};

TEST_P(WaitKeyTest, EndsAtAKeyPressedNeverAtARelease) {
    const WaitKeyCase& c = GetParam();
    SimReset();
    RunConsole([&] {
        uint32_t before = SimTicks();
        for (const auto& [tick, byte] : c.bytes) SimQueueScanCodeAt(before + tick, byte);
        WaitSecondsOrKey(10);
        EXPECT_EQ(SimTicks() - before, c.endsAtTick);
    });
    EXPECT_EQ(SimBiosKeyBuffer(), c.buffered);
}

INSTANTIATE_TEST_SUITE_P(Keys, WaitKeyTest, ::testing::ValuesIn(WAIT_KEY_CASES), CaseName());

TEST_F(ConsoleKeyboard, AWaitOfNoSecondsWaitsForTheKeyboardAlone) {
    RunConsole([] {
        uint32_t before = SimTicks();
        SimPressKey(sim_scan::SPACE, false, 500);
        WaitSecondsOrKey(0);
        EXPECT_EQ(SimTicks() - before, 500u);
    });
}

TEST_F(ConsoleKeyboard, AWaitOutOfRangeEndsTheProgram) {
    const double waits[] = {-1, -0.001, 86400.5, 1e9, std::numeric_limits<double>::quiet_NaN()};
    for (double seconds : waits) {
        EXPECT_TRUE(EndsWithError(5, [&] { WaitSecondsOrKey(seconds); })) << seconds;
    }
}

// ---------------------------------------------------------------------------
// Beep

TEST_F(ConsoleKeyboard, BeepSoundsDivisor1492ForEightTicks) {
    RunConsole([] {
        uint32_t before = SimTicks();
        Beep();
        EXPECT_GE(SimTicks() - before, 8u);
        EXPECT_LE(SimTicks() - before, 9u);
    });
    std::vector<SimTone> tones = SimTones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].divisor, 1492);
    EXPECT_EQ(tones[0].endTick - tones[0].startTick, 8u);
    EXPECT_FALSE(tones[0].sounding);
}

}  // namespace
