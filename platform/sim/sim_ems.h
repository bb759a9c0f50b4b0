// The expanded-memory manager of the simulated PC (int 67h).
#pragma once

#include <stdint.h>

#include <array>
#include <vector>

#include "platform/machine.h"

namespace sim {

struct EmsHandle {
    bool used = false;
    std::vector<std::vector<uint8_t>> pages;
};

struct EmsMapping {
    int handle = -1;
    int page = -1;
};

struct Ems {
    bool present = true;
    uint16_t totalPages = 64;
    std::vector<EmsHandle> handles;
    std::array<EmsMapping, 4> frame;  // the physical pages at E000h
};

extern Ems ems;

void EmsFunction(MachineRegisters& regs);
void ResetEms();

}  // namespace sim
