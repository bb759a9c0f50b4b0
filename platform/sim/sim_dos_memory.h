// Memory blocks of the simulated DOS (48h..4Ah) in a chain of memory
// control blocks in simulated memory, as DOS keeps them.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

namespace sim {

void Allocate(MachineRegisters& regs);
void FreeBlock(MachineRegisters& regs);
void ResizeBlock(MachineRegisters& regs);
uint16_t LargestFree();
// The chain at reset: DOS's own block, the environment, the program's block
// to the top of memory.
void BuildMemory();

}  // namespace sim
