// The keyboard hook on the simulated PC: Ctrl+Break taken from the BIOS and
// the end it makes, every other key passed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/sim_pc.h"
#include "services/console/console.h"
#include "services/console/keyboard_hook.h"
#include "services/console/keys.h"
#include "services/runtime/program_end.h"
#include "tests/host/test_support.h"

namespace {

using test_support::RunConsole;
using test_support::TrimmedRow;

// Lets every scripted key event reach the keyboard interrupt, reading no key.
void DeliverScript() {
    while (SimPendingKeyEvents() > 0) WaitSecondsOrKey(1);
}

class KeyboardHook : public ::testing::Test {
protected:
    void SetUp() override { SimReset(); }
};

TEST_F(KeyboardHook, CtrlBreakNeverReachesTheKeyBuffer) {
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

TEST_F(KeyboardHook, CtrlBreakEndsTheProgramAtTheNextPrint) {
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

TEST_F(KeyboardHook, CtrlScrollLockIsABreakToo) {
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
TEST_F(KeyboardHook, CtrlBreakEndsTheProgramAtTheNextReadKey) {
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

TEST_F(KeyboardHook, OtherKeysPassOnToTheBios) {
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

TEST_F(KeyboardHook, RemovingTheHandlersGivesVectorNineBack) {
    RunConsole([] {
        EXPECT_FALSE(SimVectorIsOriginal(9));
        RemoveConsoleHandlers();
        EXPECT_TRUE(SimVectorIsOriginal(9));
    });
}

}  // namespace
