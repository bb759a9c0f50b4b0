// The expanded-memory manager of the simulated PC (int 67h).
#pragma once

#include "platform/machine.h"

namespace sim {

void EmsFunction(MachineRegisters& regs);
void ResetEms();

}  // namespace sim
