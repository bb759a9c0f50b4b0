// The keyboard interrupt hook: a byte from the keyboard controller seen
// before the BIOS sees it, and the end at Ctrl+Break.
#include "services/console/keyboard_hook.h"

#include "platform/dos_bios.h"
#include "platform/machine.h"
#include "services/console/console.h"
#include "services/runtime/program_end.h"

volatile uint8_t keyPressed = 0;
volatile uint8_t breakRequested = 0;

namespace {

// The release bit is set in a release, but also in the E0h/E1h prefixes and
// the controller's own answers (FAh acknowledge, FEh resend): clear only in a
// key's make code.
constexpr uint8_t NOT_A_PRESS_BIT = KEY_RELEASED;

const Text* screenForBreak = nullptr;
int16_t screenForBreakRow = 1;
int16_t screenForBreakColumn = 1;

__attribute__((target("general-regs-only"))) void KeyboardControllerCommand(uint8_t command) {
    for (uint16_t wait = 0xFFFF; wait != 0 && (PortIn(KEYBOARD_CONTROLLER) & CONTROLLER_INPUT_FULL) != 0; --wait) {
    }
    PortOut(KEYBOARD_CONTROLLER, command);
}

// Runs with interrupts off on every byte from the keyboard controller. Only
// Ctrl+Break is taken away from the BIOS, so that it never reaches the key
// buffer (nor DOS's own break handling).
__attribute__((target("general-regs-only"))) bool KeyboardInterrupt(MachineRegisters&) {
    // A controller that hands over its next byte at every read of port 60h
    // (QEMU's, with a key's bytes queued at once) would leave the BIOS the
    // byte after ours. Held, it keeps this one for every reader; the BIOS
    // frees it at the end of its handler, as it holds it itself.
    KeyboardControllerCommand(CONTROLLER_DISABLE_KEYBOARD);
    uint8_t scan = PortIn(KEYBOARD_DATA);
    // A release is no key pressed: the Enter that started the program is
    // often let go only after the banner is up, and must not end its wait.
    if ((scan & NOT_A_PRESS_BIT) == 0) keyPressed = 1;
    if ((scan & ~NOT_A_PRESS_BIT) != SCAN_SCROLL_LOCK) return HANDLER_CHAIN;
    if ((FarPeekByte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS) & SHIFT_CTRL) == 0) return HANDLER_CHAIN;
    // Ctrl+Pause is E0 46 E0 C6, Ctrl+Scroll Lock 1D 46 and C6 at its
    // release: both codes are withheld, and the E0 the BIOS took from before
    // them is dropped, since some BIOSes break at the release (SeaBIOS does).
    if ((scan & NOT_A_PRESS_BIT) == 0) breakRequested = 1;
    uint8_t status = FarPeekByte(BIOS_DATA_SEGMENT, BDA_KEYBOARD_STATUS);
    FarPokeByte(BIOS_DATA_SEGMENT, BDA_KEYBOARD_STATUS, static_cast<uint8_t>(status & ~KEYBOARD_STATUS_LAST_E0));
    KeyboardControllerCommand(CONTROLLER_ENABLE_KEYBOARD);
    uint8_t control = PortIn(SYSTEM_CONTROL);
    PortOut(SYSTEM_CONTROL, static_cast<uint8_t>(control | KEYBOARD_ACKNOWLEDGE));
    PortOut(SYSTEM_CONTROL, control);
    PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT);
    return HANDLER_DONE;
}

}  // namespace

void InstallConsoleHandlers() {
    keyPressed = 0;
    breakRequested = 0;
    HookInterrupt(KEYBOARD_INTERRUPT, KeyboardInterrupt);
}

void RemoveConsoleHandlers() { UnhookInterrupt(KEYBOARD_INTERRUPT); }

void EndOnBreak() {
    breakRequested = 0;
    if (screenForBreak != nullptr && screenForBreak->Length() > 0) {
        FarWrite(FrameBufferSegment(), 0, screenForBreak->Bytes(), static_cast<uint16_t>(screenForBreak->Length()));
        console.cursorRow = static_cast<uint8_t>(screenForBreakRow);
        console.cursorColumn = static_cast<uint8_t>(screenForBreakColumn);
    }
    TerminateProgram(FAILURE_EXIT_CODE);
}

void KeepScreenForBreak(const Text* image, int16_t cursorRow, int16_t cursorColumn) {
    screenForBreak = image;
    screenForBreakRow = cursorRow;
    screenForBreakColumn = cursorColumn;
}
