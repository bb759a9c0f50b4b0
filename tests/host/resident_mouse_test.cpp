// The mouse around an activation on the simulated PC: the interrupted
// program's event handler lies in the memory the image takes, so the driver
// must never call it while the pop-up runs; afterwards the program finds its
// handler, cursor and position as it left them.
#include <gtest/gtest.h>

#include <memory>

#include "resident_test_support.h"

namespace {

using namespace resident_test;

constexpr uint16_t ALL_EVENTS = 0x7F;
constexpr uint16_t START_X = 100;
constexpr uint16_t START_Y = 48;
constexpr uint32_t HOT_KEY_TICK = 300;

struct MouseCase {
    const char* name;
    uint16_t stateBytes;  // what the driver's function 15h reports
    bool stateKept;       // it fits in the room kept for it
};

const MouseCase MOUSE_CASES[] = {
    {"CuteMouseSizedState", 172, true},
    {"DosBoxSizedState", 496, true},
    {"StateLargerThanItsRoom", 1024, false},
    {"NoStateFunctions", 0, false},
};

class MouseDriverTest : public ::testing::TestWithParam<MouseCase> {};

// The interrupted program's handler, in its own memory; its cursor shown at a
// place of its own. With `deleteSwapFile` it also deletes our swap file.
void StartMouseProgram(bool deleteSwapFile = false) {
    SimForeground foreground;
    // The step is copied for each tick: the flag lives beside it.
    foreground.step = [started = std::make_shared<bool>(false), deleteSwapFile] {
        if (*started) return;
        *started = true;
        MachineRegisters regs{.ax = 0x0C, .cx = ALL_EVENTS, .dx = 0x0100, .es = SimImageSegment()};
        MachineCallInterrupt(0x33, regs);
        Call(0x33, 0x04, 0, START_X, START_Y);
        Call(0x33, 0x01);
        if (!deleteSwapFile) return;
        FarAddress path = NearToFar(SWAP_FILE, sizeof SWAP_FILE);
        Call(0x21, 0x4301, 0, 0, path.offset, path.segment);
        Call(0x21, 0x4100, 0, 0, path.offset, path.segment);
    };
    SimSetForeground(foreground);
}

// A move before the pop-up and one after it are the program's; what the
// mouse does while the report is up (moves, a click) is not.
TEST_P(MouseDriverTest, KeepsTheHandlerQuietDuringThePopUpAndGivesTheStateBack) {
    const MouseCase& c = GetParam();
    BuildPc(Pc{false, 0});
    SimInstallMouseDriver(c.stateBytes);
    StartMouseProgram();
    SimQueueMouseEventAt(280, 8, 8, 0);
    ActivationAt(HOT_KEY_TICK);
    for (uint32_t tick : {HOT_KEY_TICK + 10, HOT_KEY_TICK + 20}) SimQueueMouseEventAt(tick, 40, 16, 0);
    SimQueueMouseEventAt(HOT_KEY_TICK + 22, 0, 0, 1);
    SimQueueMouseEventAt(HOT_KEY_TICK + 24, 0, 0, 0);
    SimQueueMouseEventAt(400, 4, 0, 0);
    SimMouseState duringReport;
    bool reportSeen = false;
    SimInstallForeignHandler(0x16, [&](MachineRegisters&) {
        if (!reportSeen && ScreenShows("Total Space")) {
            duringReport = SimMouse();
            reportSeen = true;
        }
        return true;
    });
    SimRunResult result = RunResident();
    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_EQ(SimWakeUps(), 1);
    ASSERT_TRUE(reportSeen);
    EXPECT_LT(duringReport.cursorCounter, 0);

    SimMouseState after = SimMouse();
    EXPECT_EQ(after.callsIntoImage, 0);
    EXPECT_EQ(after.handlerCalls, 2);
    EXPECT_EQ(after.mask, ALL_EVENTS);
    EXPECT_EQ(after.handler.segment, SimImageSegment());
    EXPECT_EQ(after.handler.offset, 0x0100);
    EXPECT_EQ(after.cursorCounter, 0);
    if (c.stateKept) {
        EXPECT_EQ(after.x, START_X + 8 + 4);
        EXPECT_EQ(after.y, START_Y + 8);
        EXPECT_EQ(after.leftPresses, 0);
    } else {
        // Only the cursor is hidden and shown again; the moves stay.
        EXPECT_EQ(after.x, START_X + 8 + 80 + 4);
        EXPECT_EQ(after.leftPresses, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, MouseDriverTest, ::testing::ValuesIn(MOUSE_CASES), CaseName());

// The handler is given back on every way out of an activation: the removal
// with U, and the wake-up that finds the swap file gone and removes the
// resident part.
TEST(MouseDriverTest, GetsTheHandlerBackAtTheRemoval) {
    for (bool swapFileGone : {false, true}) {
        SCOPED_TRACE(swapFileGone ? "swap file gone" : "U");
        BuildPc(Pc{false, 0});
        SimInstallMouseDriver(172);
        StartMouseProgram(swapFileGone);
        ActivationAt(HOT_KEY_TICK, U);
        SimQueueMouseEventAt(400, 4, 0, 0);
        SimRunResult result = RunResident();
        EXPECT_EQ(result.end, SimEnd::Removed);
        EXPECT_EQ(SimMouse().mask, ALL_EVENTS);
        EXPECT_EQ(SimMouse().handlerCalls, 1);
        EXPECT_EQ(SimMouse().callsIntoImage, 0);
    }
}

// Without a driver nothing is asked of one: its vector at 0000:0000 is never
// called, and one that leads to a bare IRET only gets the handler swap,
// which such a vector hands back unchanged.
TEST(MouseDriverTest, WithoutADriverTheActivationCallsNone) {
    for (bool nullVector : {true, false}) {
        SCOPED_TRACE(nullVector ? "vector 0000:0000" : "a bare IRET");
        BuildPc(Pc{false, 0});
        int otherCalls = 0;
        if (nullVector) {
            SimSetVector(0x33, FarAddress{});
        } else {
            SimInstallForeignHandler(0x33, [&otherCalls](MachineRegisters& frame) {
                if (frame.ax != 0x14) ++otherCalls;
                return false;
            });
        }
        ActivationAt(HOT_KEY_TICK);
        SimRunResult result = RunResident();
        EXPECT_EQ(result.end, SimEnd::Resident);
        EXPECT_EQ(SimWakeUps(), 1);
        EXPECT_EQ(otherCalls, 0);
        EXPECT_EQ(SimMouse().handlerCalls, 0);
    }
}

}  // namespace
