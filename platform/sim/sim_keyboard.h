// The keyboard of the simulated PC: the hardware interrupt (int 9) that
// turns scan codes into the data area's shift flags and buffer words, the
// BIOS keyboard service (int 16h), and the key script that plays a user's
// keystrokes.
#pragma once

#include "platform/machine.h"

namespace sim {

void BiosKeyboardHardware(MachineRegisters& regs);
void BiosKeyboard(MachineRegisters& regs);
// No key held, none in the script or on its way.
void ResetKeyboard();

}  // namespace sim
