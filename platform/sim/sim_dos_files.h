// The handle functions of the simulated DOS (3Ch..43h, 44h/00h): files
// created, opened, read, written, sought and deleted, and entry attributes.
#pragma once

#include "platform/machine.h"

namespace sim {

void Create(MachineRegisters& regs);
void Open(MachineRegisters& regs);
void Close(MachineRegisters& regs);
void Read(MachineRegisters& regs);
void Write(MachineRegisters& regs);
void Delete(MachineRegisters& regs);
void Seek(MachineRegisters& regs);
void Attributes(MachineRegisters& regs);
void HandleInformation(MachineRegisters& regs);
// At the end of the program: every file handle of it closed.
void CloseAllFiles();

}  // namespace sim
