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
    bool shiftSidesApart = false;
};

// The program's own hot key, Alt+D with every lock and either Shift ignored.
#define HOT_KEY_ALT_D SHIFT_ALT, SHIFT_RIGHT | SHIFT_LEFT | SCROLL_LOCK_ON | NUM_LOCK_ON | CAPS_LOCK_ON, 0x20
// The same with the lock states compared (only Scroll Lock ignored).
#define HOT_KEY_ALT_D_LOCKS_COMPARED SHIFT_ALT, SCROLL_LOCK_ON, 0x20
#define HOT_KEY_SHIFT_D SHIFT_LEFT, SCROLL_LOCK_ON, 0x20
#define HOT_KEY_CTRL_ALT_ALONE SHIFT_CTRL | SHIFT_ALT, SCROLL_LOCK_ON, 0
// As /K names them: the locks ignored, and the Shift keys it does not name.
#define LOCKS SCROLL_LOCK_ON | NUM_LOCK_ON | CAPS_LOCK_ON
#define HOT_KEY_CTRL_ALT_K SHIFT_CTRL | SHIFT_ALT, LOCKS | SHIFT_RIGHT | SHIFT_LEFT, 0x25
#define HOT_KEY_ALT_F12 SHIFT_ALT, LOCKS | SHIFT_RIGHT | SHIFT_LEFT, 0x58
#define HOT_KEY_CTRL_SHIFT_D SHIFT_CTRL | SHIFT_RIGHT | SHIFT_LEFT, LOCKS, 0x20
#define HOT_KEY_ALT_LEFT_SHIFT_Q SHIFT_ALT | SHIFT_LEFT, LOCKS | SHIFT_RIGHT, 0x10
#define HOT_KEY_CTRL_RIGHT_SHIFT_F1 SHIFT_CTRL | SHIFT_RIGHT, LOCKS | SHIFT_LEFT, 0x3B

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
    {"CtrlAltK", HOT_KEY_CTRL_ALT_K, 0x0C, 0x25, true},
    {"CtrlAltKShiftHeld", HOT_KEY_CTRL_ALT_K, 0x0E, 0x25, true},
    {"CtrlAltKCapsLock", HOT_KEY_CTRL_ALT_K, 0x4C, 0x25, true},
    {"CtrlAltKWithoutCtrl", HOT_KEY_CTRL_ALT_K, 0x08, 0x25, false},
    {"CtrlAltKWithoutAlt", HOT_KEY_CTRL_ALT_K, 0x04, 0x25, false},
    {"CtrlAltKGivenD", HOT_KEY_CTRL_ALT_K, 0x0C, 0x20, false},
    {"AltF12", HOT_KEY_ALT_F12, 0x08, 0x58, true},
    {"CtrlAltF12", HOT_KEY_ALT_F12, 0x0C, 0x58, false},
    {"CtrlShiftDRightShift", HOT_KEY_CTRL_SHIFT_D, 0x05, 0x20, true},
    {"CtrlShiftDLeftShift", HOT_KEY_CTRL_SHIFT_D, 0x06, 0x20, true},
    {"CtrlShiftDWithoutShift", HOT_KEY_CTRL_SHIFT_D, 0x04, 0x20, false},
    {"CtrlShiftDAltHeld", HOT_KEY_CTRL_SHIFT_D, 0x0E, 0x20, false},
    {"AltLeftShiftQ", HOT_KEY_ALT_LEFT_SHIFT_Q, 0x0A, 0x10, true, true},
    {"AltLeftShiftQBothShifts", HOT_KEY_ALT_LEFT_SHIFT_Q, 0x0B, 0x10, true, true},
    {"AltLeftShiftQRightShift", HOT_KEY_ALT_LEFT_SHIFT_Q, 0x09, 0x10, false, true},
    {"AltLeftShiftQWithoutShift", HOT_KEY_ALT_LEFT_SHIFT_Q, 0x08, 0x10, false, true},
    {"CtrlRightShiftF1", HOT_KEY_CTRL_RIGHT_SHIFT_F1, 0x05, 0x3B, true, true},
    {"CtrlRightShiftF1LeftShift", HOT_KEY_CTRL_RIGHT_SHIFT_F1, 0x06, 0x3B, false, true},
};

#undef HOT_KEY_ALT_D
#undef HOT_KEY_ALT_D_LOCKS_COMPARED
#undef HOT_KEY_SHIFT_D
#undef HOT_KEY_CTRL_ALT_ALONE
#undef LOCKS
#undef HOT_KEY_CTRL_ALT_K
#undef HOT_KEY_ALT_F12
#undef HOT_KEY_CTRL_SHIFT_D
#undef HOT_KEY_ALT_LEFT_SHIFT_Q
#undef HOT_KEY_CTRL_RIGHT_SHIFT_F1
