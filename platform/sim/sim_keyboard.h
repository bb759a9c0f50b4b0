// The keyboard of the simulated PC: the hardware interrupt (int 9) that
// turns scan codes into the data area's shift flags and buffer words, the
// BIOS keyboard service (int 16h), and the key script that plays a user's
// keystrokes.
#pragma once

#include <stdint.h>

#include <deque>

#include "platform/machine.h"

namespace sim {

// A byte of the key script, sent through int 9 when the clock reaches its tick.
struct KeyEvent {
    uint32_t atTick = 0;
    uint8_t scanCode = 0;
};

struct Keyboard {
    std::deque<KeyEvent> script;
    uint32_t lastScriptTick = 0;
    std::deque<uint8_t> bytes;  // waiting for int 9
    uint8_t port60 = 0;
    bool enhanced = true;
    bool leftShift = false, rightShift = false;
    bool leftCtrl = false, rightCtrl = false, leftAlt = false, rightAlt = false;
};

extern Keyboard keyboard;

void BiosKeyboardHardware(MachineRegisters& regs);
void BiosKeyboard(MachineRegisters& regs);
// No key held, none in the script or on its way.
void ResetKeyboard();

}  // namespace sim
