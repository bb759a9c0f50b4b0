// The BIOS called one way.
#include "services/console/bios_call.h"

void BiosCall(BiosService service, uint8_t function, MachineRegisters& regs) {
    regs.ax = static_cast<uint16_t>((function << 8) | (regs.ax & 0x00FF));
    MachineCallInterrupt(service, regs);
}
