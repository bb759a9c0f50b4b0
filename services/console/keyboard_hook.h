// The console's keyboard interrupt hook, which tells the waits of a key
// pressed and takes Ctrl+Break away from the BIOS, and the end a break makes.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

// Set by the keyboard interrupt: a key pressed (never its release), and
// Ctrl+Break.
extern volatile uint8_t keyPressed;
extern volatile uint8_t breakRequested;

// Hooks the keyboard interrupt (event and break flags); given back by
// RemoveConsoleHandlers, which the end steps call.
void InstallConsoleHandlers();
void RemoveConsoleHandlers();

// The interrupted program's screen and cursor while an activation covers
// them: an end at Ctrl+Break puts them back first, so that the removal is all
// that happens. nullptr forgets them.
void KeepScreenForBreak(const Text* image, int16_t cursorRow, int16_t cursorColumn);
// The end at a break the printing or the key reading found: the kept screen
// back, then errorlevel 1, as for a failure, since the run did not finish.
[[noreturn]] void EndOnBreak();
