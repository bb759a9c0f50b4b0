// The simulated expanded-memory manager: present or absent by its driver name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/test_support.h"

namespace {

// Looks for the memory manager as a DOS program does, by the device name in the segment of the INT
// 67h vector, and if it is there takes pages and maps them. The absent case ends at the name
// check.
TEST(SimEms, PresentOrAbsentByTheDriverName) {
    for (bool present : {true, false}) {
        SimReset();
        SimSetEms(present, 8);
        FarAddress v = SimVector(0x67);
        std::string name;
        for (int i = 0; i < 8; ++i) name += static_cast<char>(FarPeekByte(v.segment, static_cast<uint16_t>(10 + i)));
        EXPECT_EQ(name == "EMMXXXX0", present);
        if (!present) continue;
        SimRun([] {
            MachineRegisters r;
            r.ax = 0x4300;
            r.bx = 3;
            MachineCallInterrupt(0x67, r);
            ASSERT_EQ(r.ax >> 8, 0);
            uint16_t handle = r.dx;
            for (uint16_t page = 0; page < 2; ++page) {
                MachineRegisters m;
                m.ax = 0x4400;
                m.bx = page;
                m.dx = handle;
                MachineCallInterrupt(0x67, m);
                // Both logical pages go through physical page 0, at E000h. Mapping page 0 again
                // must bring back 0xA0, not the 0xA1 written last.
                FarPokeByte(0xE000, 0, static_cast<uint8_t>(0xA0 + page));
            }
            MachineRegisters m;
            m.ax = 0x4400;
            m.bx = 0;
            m.dx = handle;
            MachineCallInterrupt(0x67, m);
            EXPECT_EQ(FarPeekByte(0xE000, 0), 0xA0);
        });
        // Of 8 pages, 3 were allocated and not released.
        EXPECT_EQ(SimEmsFreePages(), 5);
    }
}

}  // namespace
