// The BIOS of the simulated PC: its data area (platform/dos_bios.h
// names the fields) and the small services; the devices have files of
// their own (sim_keyboard, sim_video, sim_timer, sim_ports).
#pragma once

#include <stdint.h>

#include "platform/machine.h"

namespace sim {

uint16_t Bda(uint16_t offset);
uint8_t BdaByte(uint16_t offset);
void SetBda(uint16_t offset, uint16_t value);
void SetBdaByte(uint16_t offset, uint8_t value);

void BiosEquipment(MachineRegisters& regs);
void BiosMemorySize(MachineRegisters& regs);
// The data area as the BIOS leaves it at boot, the clock at 0 and no key
// pending, colour text mode 3.
void ResetBios();

}  // namespace sim
