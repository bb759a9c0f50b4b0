// The simulated PC's memory: the data segment windows onto host objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/test_support.h"

namespace {

// Checks that a host object has one far address: mapping it again gives the same offset, and a
// pointer 30 bytes into it lands 30 further on. Writes through either side must show on the other.
TEST(SimMemory, NearToFarGivesOneAddressPerObject) {
    SimReset();
    uint8_t buffer[43] = {};
    uint8_t other[10] = {};
    FarAddress a = NearToFar(buffer, sizeof buffer);
    FarAddress b = NearToFar(buffer, sizeof buffer);
    FarAddress inner = NearToFar(buffer + 30, 13);
    FarAddress c = NearToFar(other, sizeof other);
    EXPECT_EQ(a.segment, DataSegment());
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(inner.offset, a.offset + 30);
    EXPECT_NE(c.offset, a.offset);
    FarPokeByte(a.segment, static_cast<uint16_t>(a.offset + 5), 0x77);
    EXPECT_EQ(buffer[5], 0x77);
    // Read back twice below: segment + 1 adds 16 bytes and offset - 10 takes 10 away, so both
    // reads reach byte 6.
    buffer[6] = 0x66;
    EXPECT_EQ(FarPeekByte(a.segment, static_cast<uint16_t>(a.offset + 6)), 0x66);
    // The same bytes through another segment:offset spelling.
    EXPECT_EQ(FarPeekByte(static_cast<uint16_t>(a.segment + 1), static_cast<uint16_t>(a.offset - 10)), 0x66);
}

}  // namespace
