// The hot-key rule of the residency contract, on the simulated PC: the
// shared table of cases, judged by the kernel at the keyboard.
#include <gtest/gtest.h>

#include <utility>

#include "resident_test_support.h"
#include "services/lifetime.h"
#include "services/residency/resident.h"
#include "tests/tables/hot_key_cases.h"

namespace {

using namespace resident_test;

// ---------------------------------------------------------------------------
// The hot-key rule

class HotKeyRuleTest : public ::testing::TestWithParam<HotKeyCase> {};

// The kernel judges the flags the BIOS keeps at the case's make code: the
// locks stand as the case has them, and the shift keys the case holds are
// pressed the tick before (the BIOS counts only keys it saw).
TEST_P(HotKeyRuleTest, ComparesTheBitsNotIgnored) {
    const HotKeyCase& c = GetParam();
    BuildPc();
    SimSetShiftFlags(static_cast<uint8_t>(c.shiftFlags & 0xF0));
    const std::pair<uint8_t, uint8_t> shiftKeys[] = {{0x01, RIGHT_SHIFT}, {0x02, LEFT_SHIFT}, {0x04, CTRL}, {0x08, ALT}};
    for (const auto& [bit, key] : shiftKeys) {
        if ((c.shiftFlags & bit) && key != c.scan) SimQueueScanCodeAt(19, key);
    }
    SimQueueScanCodeAt(20, c.scan);
    SimRun([&] {
        StartServices();
        RegisterHotKey({.requiredShifts = c.requiredShifts,
                        .scanCode = c.scanCode,
                        .ignoredShifts = c.ignoredShifts,
                        .shiftSidesApart = c.shiftSidesApart});
        ResidentSleep(Text(SWAP_FILE), -1);
    });
    EXPECT_EQ(SimWakeUps(), c.fires ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Specs, HotKeyRuleTest, ::testing::ValuesIn(HOT_KEY_CASES), CaseName());

}  // namespace
