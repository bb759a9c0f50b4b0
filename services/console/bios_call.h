// The BIOS, and the drivers that answer beside it, called one way: the
// service's interrupt with its function number in AH. None of the functions
// the program uses reports failure through the carry; each caller reads the
// answer its function gives.
#pragma once

#include <stdint.h>

#include "platform/dos_bios.h"
#include "platform/machine.h"

// INT `service` with AH = `function`, AL and the other registers as the
// caller filled them; every register comes back in regs.
void BiosCall(BiosService service, uint8_t function, MachineRegisters& regs);
