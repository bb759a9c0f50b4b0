// Keys through the BIOS keyboard service (the enhanced functions where the
// BIOS has them), and the waits on the BIOS tick count and the keyboard hook.
#include "services/console/keys.h"

#include "platform/dos_bios.h"
#include "platform/machine.h"
#include "services/console/bios_call.h"
#include "services/console/keyboard_hook.h"
#include "services/runtime/fatal_error.h"

namespace {

constexpr double TICKS_PER_SECOND = 18.2065;
constexpr double LONGEST_WAIT_SECONDS = 86400.0;

bool EnhancedKeyboardFunctions() {
    return (FarPeekByte(BIOS_DATA_SEGMENT, BDA_KEYBOARD_STATUS) & KEYBOARD_STATUS_ENHANCED) != 0;
}

}  // namespace

// A break ends the program here whether or not a key waits: the key wait of
// a report would otherwise act on it only at the next key, and that key is
// the interrupted program's.
Text ReadKey() {
    if (breakRequested) EndOnBreak();
    // Each peek is its read's function plus one, plain or enhanced.
    static_assert(KEYBOARD_PEEK == KEYBOARD_READ + 1 && KEYBOARD_PEEK_ENHANCED == KEYBOARD_READ_ENHANCED + 1);
    uint8_t read = EnhancedKeyboardFunctions() ? KEYBOARD_READ_ENHANCED : KEYBOARD_READ;
    MachineRegisters regs;
    BiosCall(KEYBOARD_SERVICE, static_cast<uint8_t>(read + 1), regs);
    if ((regs.flags & ZERO_FLAG) != 0) return Text();

    BiosCall(KEYBOARD_SERVICE, read, regs);
    uint8_t key[2] = {static_cast<uint8_t>(regs.ax & 0xFF), static_cast<uint8_t>(regs.ax >> 8)};
    // E0h marks the grey keys; with scan code 0 it is the character itself (Alt+224).
    if (key[0] == 0xE0 && key[1] != 0) key[0] = 0;
    return Text(key, key[0] == 0 ? 2 : 1);
}

void WaitSecondsOrKey(double seconds) {
    if (!(seconds >= 0.0 && seconds <= LONGEST_WAIT_SECONDS)) IllegalArgument();
    // A wait of 0 seconds waits for a key alone: its count never runs down.
    int32_t ticks = seconds == 0.0 ? -1 : static_cast<int32_t>(seconds * TICKS_PER_SECOND + 0.5);
    keyPressed = 0;
    uint16_t last = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
    while (!keyPressed && ticks != 0) {
        uint16_t now = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
        if (now != last && ticks > 0) {
            last = now;
            --ticks;
        }
    }
}
