// Directory search of the simulated DOS (4Eh/4Fh) with its state in the
// transfer area, the transfer area itself (1Ah/2Fh), and the long-name
// searches (714Eh/714Fh/71A1h) with their state behind a handle.
#pragma once

#include "platform/machine.h"

namespace sim {

void FindFirst(MachineRegisters& regs);
void FindNext(MachineRegisters& regs);
void SetTransferArea(MachineRegisters& regs);
void GetTransferArea(MachineRegisters& regs);
FarAddress CurrentDta();
void LongFindFirst(MachineRegisters& regs);
void LongFindNext(MachineRegisters& regs);
void LongFindClose(MachineRegisters& regs);

}  // namespace sim
