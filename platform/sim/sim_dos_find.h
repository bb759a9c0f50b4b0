// Directory search of the simulated DOS (4Eh/4Fh) with its state in the
// transfer area, and the transfer area itself (1Ah/2Fh).
#pragma once

#include "platform/machine.h"

namespace sim {

void FindFirst(MachineRegisters& regs);
void FindNext(MachineRegisters& regs);
void SetTransferArea(MachineRegisters& regs);
void GetTransferArea(MachineRegisters& regs);
FarAddress CurrentDta();

}  // namespace sim
