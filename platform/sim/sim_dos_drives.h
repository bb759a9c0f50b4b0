// Drives and directories of the simulated DOS: the default drive, free
// space, the current directory, making and removing directories.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "platform/sim/sim_volume.h"

namespace sim {

// Drive `oneBased` (0: the default drive); nullptr when there is none.
Volume* DriveByNumber(uint8_t oneBased);

void SelectDrive(MachineRegisters& regs);
void CurrentDrive(MachineRegisters& regs);
void FreeSpace(MachineRegisters& regs);
void ExtendedFreeSpace(MachineRegisters& regs);
void DirectoryCall(MachineRegisters& regs);
void DriveRemovable(MachineRegisters& regs);
void DriveRemote(MachineRegisters& regs);
void CurrentDirectory(MachineRegisters& regs);

}  // namespace sim
