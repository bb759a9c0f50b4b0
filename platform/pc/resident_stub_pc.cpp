// Stand-in for the resident kernel until it exists: the program never sleeps.
// The helper that writes the real kernel deletes this file.
#include "platform/machine.h"

uint16_t ProgramImageParagraphs() { return 0; }
void MachineSleep(const ResidentPlan&) {}
int16_t MachineKernelOwnsVectors(const uint32_t*) { return -1; }
void MachineRemoveResident(int16_t) {
    MachineRegisters regs;
    regs.ax = 0x4C00;
    MachineCallInterrupt(0x21, regs);
    for (;;) {
    }
}
void MachineSaveCoprocessor(uint8_t*) {}
void MachineRestoreCoprocessor(const uint8_t*) {}
