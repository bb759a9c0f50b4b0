// The console functions of the simulated DOS (01h..0Ch), over the BIOS.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

namespace sim {

void ConsoleOut(uint8_t c);
// BIOS keyboard function 00h (waits, letting resident programs run through
// int 28h meanwhile) or 01h (FFFFh when no key waits).
uint16_t ConsoleKey(uint8_t function);

void ReadKeyEchoed(MachineRegisters& regs);
void WriteCharacter(MachineRegisters& regs);
void DirectConsole(MachineRegisters& regs);
void ReadKey(MachineRegisters& regs);
void WriteDollarText(MachineRegisters& regs);
void KeyStatus(MachineRegisters& regs);
void FlushKeys();

}  // namespace sim
