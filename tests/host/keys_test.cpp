// Keys and the waits a key ends, on the simulated PC.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/sim_pc.h"
#include "services/console/keys.h"
#include "tests/host/test_support.h"

namespace {

using test_support::Bytes;
using test_support::CaseName;
using test_support::EndsWithError;
using test_support::RunConsole;
using test_support::Str;

// Polls as a program does until a key comes or `ticks` have passed.
std::string PollKey(uint32_t ticks) {
    uint32_t until = SimTicks() + ticks;
    while (SimTicks() < until) {
        Text key = ReadKey();
        if (!key.IsEmpty()) return Str(key);
    }
    return "";
}

class Keys : public ::testing::Test {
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

TEST_F(Keys, ReadKeyReportsCharactersAndExtendedKeys) {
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

TEST_F(Keys, ReadKeyWithNoKeyWaitingReturnsAtOnce) {
    RunConsole([] {
        uint32_t before = SimTicks();
        EXPECT_EQ(Str(ReadKey()), "");
        EXPECT_LE(SimTicks() - before, 1u);
    });
}

TEST_F(Keys, ReadKeyTakesKeysFromTheKeyboard) {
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

TEST_F(Keys, ReadKeyWorksWithoutTheEnhancedFunctions) {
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
// WaitSecondsOrKey

struct WaitCase {
    double seconds;
    uint32_t ticks;
};

TEST_F(Keys, WaitCountsRoundedTicks) {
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

TEST_F(Keys, AWaitOfNoSecondsWaitsForTheKeyboardAlone) {
    RunConsole([] {
        uint32_t before = SimTicks();
        SimPressKey(sim_scan::SPACE, false, 500);
        WaitSecondsOrKey(0);
        EXPECT_EQ(SimTicks() - before, 500u);
    });
}

TEST_F(Keys, AWaitOutOfRangeEndsTheProgram) {
    const double waits[] = {-1, -0.001, 86400.5, 1e9, std::numeric_limits<double>::quiet_NaN()};
    for (double seconds : waits) {
        EXPECT_TRUE(EndsWithError(5, [&] { WaitSecondsOrKey(seconds); })) << seconds;
    }
}

}  // namespace
