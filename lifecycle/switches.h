// The command line's switches: /R installs, /? and /H show the help, /U asks
// a resident copy to leave memory; a switch the program does not know, or a
// switch with anything else on the line, is refused with the usage. All but
// /R end the program before anything is written to disk.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

constexpr uint8_t BAD_SWITCH_EXIT_CODE = 2;

// `commandTail` as start-up keeps it: upper-cased, leading blanks removed
// (blanks after the switch do not count). Returns only for /R (true: the
// resident mode) and for a tail without a switch (false: the foreground run).
bool HandleSwitches(const Text& commandTail);
