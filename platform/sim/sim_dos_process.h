// The process on the simulated DOS: its PSP, environment and command tail,
// its end (4Ch, 31h), the date and time, the break flag and the version.
#pragma once

#include "platform/machine.h"

namespace sim {

void BuildEnvironment();
void BuildCommandTail();
void BuildPsp();
[[noreturn]] void EndProgram(MachineRegisters& regs, bool resident);
void GetDate(MachineRegisters& regs);
void SetDate(MachineRegisters& regs);
void GetTime(MachineRegisters& regs);
void BreakAndVersion(MachineRegisters& regs);

}  // namespace sim
