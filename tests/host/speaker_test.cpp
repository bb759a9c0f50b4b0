// The beep on the simulated PC's speaker.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/sim_pc.h"
#include "services/console/speaker.h"
#include "tests/host/test_support.h"

namespace {

using test_support::RunConsole;

// Beeps once on a freshly reset simulated PC, then checks the call's duration and the recorded
// tone.
class Speaker : public ::testing::Test {
protected:
    void SetUp() override { SimReset(); }
};

TEST_F(Speaker, BeepSoundsDivisor1492ForEightTicks) {
    RunConsole([] {
        uint32_t before = SimTicks();
        Beep();
        EXPECT_GE(SimTicks() - before, 8u);
        // The call may last one tick longer than the tone.
        EXPECT_LE(SimTicks() - before, 9u);
    });
    std::vector<SimTone> tones = SimTones();
    // Ends the test on an empty list, before tones[0] is read.
    ASSERT_EQ(tones.size(), 1u);
    // The timer's 1,193,182 Hz / 1492 is about 800 Hz.
    EXPECT_EQ(tones[0].divisor, 1492);
    EXPECT_EQ(tones[0].endTick - tones[0].startTick, 8u);
    EXPECT_FALSE(tones[0].sounding);
}

}  // namespace
