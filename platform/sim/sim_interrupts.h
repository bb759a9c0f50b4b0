// The interrupt vectors of the simulated PC and the dispatch through them.
// Not for tests.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "platform/sim/sim_pc.h"

namespace sim {

// The processor's interrupt flag (IF): hardware interrupts wait while clear.
struct Processor {
    bool interruptsOn = true;
};

extern Processor processor;

using NativeHandler = void (*)(MachineRegisters& regs);
// Calls whatever lies at `target` as an interrupt handler of vector `number`.
void CallAddress(FarAddress target, uint8_t number, MachineRegisters& regs);
void CallVector(uint8_t number, MachineRegisters& regs);
FarAddress ReadVector(uint8_t number);
void WriteVector(uint8_t number, FarAddress address);
FarAddress OriginalEntry(uint8_t number);
// Puts a handler at `at` on `vector`; returns the vector it replaced.
FarAddress InstallForeignAt(uint8_t vector, SimForeignHandler handler, FarAddress at);
void ResetInterrupts();
// A run that ended, however it ended, leaves no handler in progress.
void ForgetCallDepth();
bool InterruptsOn();
void SetInterruptsOn(bool on);

}  // namespace sim
