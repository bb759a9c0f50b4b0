// The command line's switches: /R installs (with /K:key, a hot key of the
// user's choice), /? and /H show the help, /U asks a resident copy to leave
// memory; a switch the program does not know, or a
// switch with anything else on the line, is refused with the usage. All but
// /R end the program before anything is written to disk.
#pragma once

#include <stdint.h>

#include "services/residency/resident.h"
#include "services/runtime/text.h"

constexpr uint8_t BAD_SWITCH_EXIT_CODE = 2;

// `commandTail` as start-up keeps it: upper-cased, leading blanks removed
// (blanks after the switch do not count). Returns only for /R (true: the
// resident mode) and for a tail without a switch (false: the foreground run);
// the program state's hot key and its name (as the banner shows it:
// "<ALT>+D") are Alt+D's unless /K names another.
bool HandleSwitches(const Text& commandTail);
// The line "KELVORAN: ", `why` and the `word` it is about, then (with
// `withUsage`) the usage, and the end with BAD_SWITCH_EXIT_CODE.
[[noreturn]] void RefuseSwitch(const char* why, const Text& word = Text(), bool withUsage = true);
// A hot key as a person writes it, upper-cased: modifiers (ALT, CTRL, SHIFT,
// LEFTSHIFT, RIGHTSHIFT, one of them Ctrl or Alt) joined by "+" to a key
// (A-Z, 0-9, F1-F12). -1 with `spec` filled and `shown` the name with each
// modifier in brackets ("<CTRL>+<ALT>+K"), 0 when it cannot be a hot key.
int16_t ParseHotKey(const uint8_t* name, int16_t length, HotKeySpec& spec, Text& shown);
