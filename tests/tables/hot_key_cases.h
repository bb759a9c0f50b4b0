// The hot-key rule's cases, shared by the host tests (the simulated kernel,
// through its keyboard) and the runner on the real machine (the assembly
// kernel's rule itself): the hot key as the program asks for it, the shift
// flags at 0040:0017 when the make code comes, and whether it fires.
#pragma once

#include <stdint.h>

#include "platform/residency.h"

struct HotKeyCase {
    const char* name;
    uint8_t requiredShifts;
    uint8_t ignoredShifts;
    uint8_t scanCode;  // 0: the shift combination alone
    uint8_t shiftFlags;
    uint8_t scan;
    bool fires;
};

// The program's own hot key, Alt+D with every lock and either Shift ignored.
#define HOT_KEY_ALT_D SHIFT_ALT, SHIFT_RIGHT | SHIFT_LEFT | SCROLL_LOCK_ON | NUM_LOCK_ON | CAPS_LOCK_ON, 0x20
// The same with the lock states compared (only Scroll Lock ignored).
#define HOT_KEY_ALT_D_LOCKS_COMPARED SHIFT_ALT, SCROLL_LOCK_ON, 0x20
#define HOT_KEY_SHIFT_D SHIFT_LEFT, SCROLL_LOCK_ON, 0x20
#define HOT_KEY_CTRL_ALT_ALONE SHIFT_CTRL | SHIFT_ALT, SCROLL_LOCK_ON, 0

inline constexpr HotKeyCase HOT_KEY_CASES[] = {
    {"AltD", HOT_KEY_ALT_D, 0x08, 0x20, true},
    {"AltRightShiftD", HOT_KEY_ALT_D, 0x09, 0x20, true},
    {"AltLeftShiftD", HOT_KEY_ALT_D, 0x0A, 0x20, true},
    {"AltDCapsLock", HOT_KEY_ALT_D, 0x48, 0x20, true},
    {"AltDNumLock", HOT_KEY_ALT_D, 0x28, 0x20, true},
    {"AltDScrollLock", HOT_KEY_ALT_D, 0x18, 0x20, true},
    {"AltDInsertOn", HOT_KEY_ALT_D, 0x88, 0x20, true},
    {"CtrlAltD", HOT_KEY_ALT_D, 0x0C, 0x20, false},
    {"PlainD", HOT_KEY_ALT_D, 0x00, 0x20, false},
    {"ShiftD", HOT_KEY_ALT_D, 0x02, 0x20, false},
    {"AltF", HOT_KEY_ALT_D, 0x08, 0x21, false},
    {"AltDReleased", HOT_KEY_ALT_D, 0x08, 0xA0, false},
    {"LocksComparedAltD", HOT_KEY_ALT_D_LOCKS_COMPARED, 0x08, 0x20, true},
    {"LocksComparedScrollLockIgnored", HOT_KEY_ALT_D_LOCKS_COMPARED, 0x18, 0x20, true},
    {"LocksComparedInsertNeverCompared", HOT_KEY_ALT_D_LOCKS_COMPARED, 0x88, 0x20, true},
    {"LocksComparedNumLock", HOT_KEY_ALT_D_LOCKS_COMPARED, 0x28, 0x20, false},
    {"LocksComparedCapsLock", HOT_KEY_ALT_D_LOCKS_COMPARED, 0x48, 0x20, false},
    {"LocksComparedShift", HOT_KEY_ALT_D_LOCKS_COMPARED, 0x09, 0x20, false},
    {"LocksComparedCtrl", HOT_KEY_ALT_D_LOCKS_COMPARED, 0x0C, 0x20, false},
    {"EitherShiftCountsAsBoth", HOT_KEY_SHIFT_D, 0x01, 0x20, true},
    {"BothShiftsForOne", HOT_KEY_SHIFT_D, 0x03, 0x20, true},
    {"ShiftMissing", HOT_KEY_SHIFT_D, 0x00, 0x20, false},
    {"ShiftsAloneAnyKey", HOT_KEY_CTRL_ALT_ALONE, 0x0C, 0x38, true},
    {"ShiftsAloneIncomplete", HOT_KEY_CTRL_ALT_ALONE, 0x08, 0x38, false},
};

#undef HOT_KEY_ALT_D
#undef HOT_KEY_ALT_D_LOCKS_COMPARED
#undef HOT_KEY_SHIFT_D
#undef HOT_KEY_CTRL_ALT_ALONE
