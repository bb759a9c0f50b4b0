// Keys from the BIOS keyboard service, and the waits that a key ends.
#pragma once

#include "services/runtime/text.h"

// The key waiting, taken from the buffer: its character, or 0 and its scan
// code for a key without one; empty when none waits.
Text ReadKey();
// Ends early at a key pressed during the wait; the key stays in the buffer.
void WaitSecondsOrKey(double seconds);
