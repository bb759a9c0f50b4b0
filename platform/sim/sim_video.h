// The video adapter of the simulated PC: text modes 2, 3 and 7 in 25, 28,
// 43 or 50 rows on up to 8 pages, the 40-column ones, graphics modes as far
// as the BIOS's data area tells them, and the BIOS video service (int 10h).
#pragma once

#include <stdint.h>

#include "platform/machine.h"

namespace sim {

struct Video {
    uint8_t border = 0;
    int modeSets = 0;  // int 10h AH=00h calls since SimReset
    bool monochrome = false;
};

extern Video video;

void BiosVideo(MachineRegisters& regs);
void SetVideoModeInternal(uint8_t mode, bool clear);
void SetRowsInternal(uint8_t rows);
uint16_t FrameSegment();

}  // namespace sim
