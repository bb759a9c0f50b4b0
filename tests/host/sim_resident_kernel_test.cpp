// The simulated resident kernel while the program sleeps: the hot key at
// the keyboard, the safe moment and the request's lifetime.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "resident_test_support.h"

namespace {

using namespace resident_test;

// ---------------------------------------------------------------------------
// The hot key at the keyboard, while the program sleeps

struct KeyboardCase {
    const char* name;
    uint8_t lockFlags;  // Caps/Num Lock state before the keys
    std::vector<uint8_t> modifiers;
    uint8_t scan;
    bool fires;
    std::vector<uint16_t> buffered;  // what the interrupted program's BIOS keeps
};

const KeyboardCase KEYBOARD_CASES[] = {
    {"AltD", 0x00, {ALT}, D, true, {}},
    {"RightShiftAltD", 0x00, {RIGHT_SHIFT, ALT}, D, true, {}},
    {"LeftShiftAltD", 0x00, {LEFT_SHIFT, ALT}, D, true, {}},
    {"AltDWithCapsLock", 0x40, {ALT}, D, true, {}},
    {"AltDWithNumLock", 0x20, {ALT}, D, true, {}},
    {"CtrlAltD", 0x00, {CTRL, ALT}, D, false, {0x2000}},
    {"PlainD", 0x00, {}, D, false, {0x2064}},
    {"AltF", 0x00, {ALT}, 0x21, false, {0x2100}},
};

class HotKeyKeyboardTest : public ::testing::TestWithParam<KeyboardCase> {};

void QueueCase(const KeyboardCase& c, uint32_t tick) {
    SimSetShiftFlags(c.lockFlags);
    KeyAt(tick, c.scan, c.modifiers);
}

// DOS stays busy, so a request can only die: what the keyboard hook took
// shows in the dropped requests and in the BIOS buffer.
TEST_P(HotKeyKeyboardTest, TakesTheHotKeyAndPassesEveryOtherKey) {
    const KeyboardCase& c = GetParam();
    BuildPc();
    SimForeground busy;
    busy.insideDos = true;
    SimSetForeground(busy);
    QueueCase(c, 300);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(SimDroppedWakeUps(), c.fires ? 1 : 0);
    EXPECT_EQ(SimWakeUps(), 0);
    EXPECT_EQ(SimBiosKeyBuffer(), c.buffered);
}

TEST_P(HotKeyKeyboardTest, WakesTheProgramOnlyForTheHotKey) {
    const KeyboardCase& c = GetParam();
    BuildPc();
    QueueCase(c, 300);
    KeyAt(340, ESC);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(SimWakeUps(), c.fires ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, HotKeyKeyboardTest, ::testing::ValuesIn(KEYBOARD_CASES), CaseName());

TEST(HotKeyTest, DoesNothingBeforeTheFirstSleep) {
    BuildPc();
    HotKeyAt(20);  // during the banner: it only ends the wait
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(SimWakeUps(), 0);
    EXPECT_EQ(SimBiosKeyBuffer(), std::vector<uint16_t>({0x2000}));
}

// ---------------------------------------------------------------------------
// The safe moment and the request's lifetime

struct SafetyCase {
    const char* name;
    bool insideDos;
    bool callsIdle;
    bool inDiskService;
    uint16_t pokeSegment;  // a busy flag the interrupted program holds set (0: none)
    uint16_t pokeOffset;
    bool callsDos;  // the interrupted program's own INT 21h call (get time) every tick
    bool wakes;
};

const SafetyCase SAFETY_CASES[] = {
    {"NothingBusy", false, false, false, 0, 0, false, true},
    {"InsideDos", true, false, false, 0, 0, false, false},
    {"InsideDosAtTheIdleCall", true, true, false, 0, 0, false, true},
    {"IdleCallOutsideDos", false, true, false, 0, 0, false, true},
    // Long DOS work: the timer always lands inside DOS, but each call returns.
    {"InsideDosAtTheReturnOfACall", true, false, false, 0, 0, true, true},
    {"DiskServiceBusy", false, true, true, 0, 0, false, false},
    {"CriticalErrorInProgress", false, true, false, 0x0070, 0x0100, false, false},
    {"PrintScreenRunning", false, true, false, 0x0050, 0x0000, false, false},
};

class SafeMomentTest : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(SafeMomentTest, WakesOnlyWhenDosAndTheBiosMayBeInterrupted) {
    const SafetyCase& c = GetParam();
    BuildPc();
    SimForeground foreground;
    foreground.insideDos = c.insideDos;
    foreground.callsIdle = c.callsIdle;
    foreground.inDiskService = c.inDiskService;
    uint16_t segment = c.pokeSegment, offset = c.pokeOffset;
    bool callsDos = c.callsDos;
    foreground.step = [segment, offset, callsDos] {
        if (segment != 0) FarPokeByte(segment, offset, 1);
        if (callsDos) Call(0x21, 0x2C00);
    };
    SimSetForeground(foreground);
    ActivationAt(300);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(SimWakeUps(), c.wakes ? 1 : 0);
    EXPECT_EQ(SimDroppedWakeUps(), c.wakes ? 0 : 1);
    // A lapse is heard: a short low tone (200 Hz, three ticks).
    std::vector<SimTone> tones = SimTones();
    if (c.wakes) {
        EXPECT_TRUE(tones.empty());
    } else {
        ASSERT_EQ(tones.size(), 1u);
        EXPECT_EQ(tones[0].divisor, 5966);
        EXPECT_FALSE(tones[0].sounding);
        EXPECT_EQ(tones[0].endTick - tones[0].startTick, 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(States, SafeMomentTest, ::testing::ValuesIn(SAFETY_CASES), CaseName());

// A program waiting for a key through DOS. DOSBox's DOS calls no INT 28h
// then, and the call is in progress all along: the kernel holds such a call
// back until a key is there. (The simulated DOS has no line reads: AH=0Ah and
// 3Fh from the console are cases of the DOSBox and FreeDOS runs.)
struct ConsoleWaitCase {
    const char* name;
    uint16_t ax;
    bool dosIdleCalls;  // a real DOS: INT 28h during the wait
};

const ConsoleWaitCase CONSOLE_WAIT_CASES[] = {
    {"KeyWithEcho", 0x0100, false},
    {"RawKey", 0x0700, false},
    {"KeyWithoutEcho", 0x0800, false},
    {"FlushThenKey", 0x0C08, false},
    {"KeyOnARealDos", 0x0800, true},
};

class ConsoleWaitTest : public ::testing::TestWithParam<ConsoleWaitCase> {};

TEST_P(ConsoleWaitTest, TheHotKeyWakesTheProgramAndTheKeyArrives) {
    const ConsoleWaitCase& c = GetParam();
    BuildPc();
    SimSetDosIdleCalls(c.dosIdleCalls);
    bool called = false;
    MachineRegisters result;
    SimForeground foreground;
    foreground.step = [&] {
        if (called || SimTicks() < ASLEEP_TICK) return;
        called = true;
        result = Call(0x21, c.ax);
    };
    SimSetForeground(foreground);
    ActivationAt(300);
    KeyAt(360, 0x1E);
    SimRunResult run = RunResident();
    EXPECT_EQ(run.end, SimEnd::Resident);
    EXPECT_TRUE(called);
    EXPECT_EQ(SimWakeUps(), 1);
    EXPECT_EQ(SimDroppedWakeUps(), 0);
    EXPECT_EQ(result.ax & 0xFF, 'a');
}

INSTANTIATE_TEST_SUITE_P(Calls, ConsoleWaitTest, ::testing::ValuesIn(CONSOLE_WAIT_CASES), CaseName());

// The interrupted program is inside DOS from just before the hot key until
// `busyTicks` ticks after it; the request lives for 18 ticks.
class RequestLifetimeTest : public ::testing::TestWithParam<std::pair<uint32_t, bool>> {};

TEST_P(RequestLifetimeTest, IsServedWithinEighteenTicksOrDropped) {
    uint32_t busyTicks = GetParam().first;
    bool wakes = GetParam().second;
    constexpr uint32_t HOT_KEY_TICK = 300;
    BuildPc();
    SimForeground foreground;
    foreground.step = [&foreground, busyTicks] {
        uint32_t now = SimTicks();
        foreground.insideDos = now >= HOT_KEY_TICK - 5 && now < HOT_KEY_TICK + busyTicks;
        SimSetForeground(foreground);
    };
    SimSetForeground(foreground);
    HotKeyAt(HOT_KEY_TICK);
    KeyAt(HOT_KEY_TICK + busyTicks + 40, ESC);
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(SimWakeUps(), wakes ? 1 : 0);
    EXPECT_EQ(SimDroppedWakeUps(), wakes ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Busy, RequestLifetimeTest,
                         ::testing::Values(std::make_pair(5u, true), std::make_pair(17u, true),
                                           std::make_pair(18u, false), std::make_pair(60u, false)),
                         [](const auto& info) { return "Busy" + std::to_string(info.param.first) + "Ticks"; });

// A BIOS video call that lasts: the watcher sits below the kernel and keeps
// the interrupted program inside int 10h for 40 ticks.
TEST(SafeMomentTest, NeverInsideAVideoCall) {
    BuildPc();
    SimInstallForeignHandler(0x10, [](MachineRegisters& frame) {
        if ((frame.ax >> 8) != 0xFE) return true;
        EnableInterrupts();
        uint16_t start = FarPeekWord(0x0040, 0x006C);
        while (static_cast<uint16_t>(FarPeekWord(0x0040, 0x006C) - start) < 40) {
        }
        return false;
    });
    bool called = false;
    SimForeground foreground;
    foreground.step = [&called] {
        if (called || SimTicks() < 295) return;
        called = true;
        Call(0x10, 0xFE00);
    };
    SimSetForeground(foreground);
    HotKeyAt(300);
    KeyAt(360, ESC);
    RunResident();
    EXPECT_TRUE(called);
    EXPECT_EQ(SimWakeUps(), 0);
    EXPECT_EQ(SimDroppedWakeUps(), 1);
}

}  // namespace
