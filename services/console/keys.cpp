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
    bool enhanced = EnhancedKeyboardFunctions();
    MachineRegisters peek;
    BiosCall(KEYBOARD_SERVICE, enhanced ? KEYBOARD_PEEK_ENHANCED : KEYBOARD_PEEK, peek);
    if ((peek.flags & ZERO_FLAG) != 0) return Text();

    MachineRegisters read;
    BiosCall(KEYBOARD_SERVICE, enhanced ? KEYBOARD_READ_ENHANCED : KEYBOARD_READ, read);
    uint8_t character = static_cast<uint8_t>(read.ax & 0xFF);
    uint8_t scan = static_cast<uint8_t>(read.ax >> 8);
    // E0h marks the grey keys; with scan code 0 it is the character itself (Alt+224).
    if (character == 0 || (character == 0xE0 && scan != 0)) {
        uint8_t key[2] = {0, scan};
        return Text(key, 2);
    }
    return Text(&character, 1);
}

void WaitSecondsOrKey(double seconds) {
    if (!(seconds >= 0.0 && seconds <= LONGEST_WAIT_SECONDS)) FatalError(ERROR_ILLEGAL_ARGUMENT);
    int32_t ticks = static_cast<int32_t>(seconds * TICKS_PER_SECOND + 0.5);
    bool untilKeyOnly = seconds == 0.0;
    keyPressed = 0;
    if (ticks == 0 && !untilKeyOnly) return;
    uint16_t last = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
    for (;;) {
        if (keyPressed) return;
        if (ticks == 0 && !untilKeyOnly) return;
        uint16_t now = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
        if (now != last) {
            last = now;
            if (!untilKeyOnly) --ticks;
        }
    }
}
