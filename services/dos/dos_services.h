// The DOS layer's own interrupt handlers around the program's run and its
// end: the critical-error, break and divide-error hooks, and TerminateProgram.
#pragma once

#include <stdint.h>

// Hooks the critical-error and break interrupts; the console's keyboard hook
// as well. The first thing the program does.
void StartServices();
// Around each sleep of the resident program: its handlers come off while it
// sleeps and go on again, with the console state read afresh, at the wake-up.
void StopServices();
void ResumeServices();

// The end of the program, with DOS's errorlevel `exitCode`.
// The errorlevel of an end that did not do the job: a fatal error, no room
// for the work files, a second installation.
constexpr uint8_t FAILURE_EXIT_CODE = 1;
[[noreturn]] void TerminateProgram(uint8_t exitCode = 0);
