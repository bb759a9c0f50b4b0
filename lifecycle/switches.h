// The command line's switches besides /R: /? and /H show the help, /U asks a
// resident copy to leave memory, and a switch the program does not know is
// named with the usage. Each ends the program before anything is written to
// disk.
#pragma once

#include <stdint.h>

#include "services/text.h"

constexpr uint8_t BAD_SWITCH_EXIT_CODE = 2;

// `commandTail` as start-up keeps it: upper-cased, leading blanks removed.
// Returns only when the tail asks for neither.
void HandleSwitches(const Text& commandTail);
