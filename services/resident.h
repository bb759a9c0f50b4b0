// Resident pop-up services: the hot key, sleep with the program's image
// swapped out to expanded memory or a hidden swap file, wake-up and removal.
#pragma once

#include <stdint.h>

#include "services/text.h"

void RegisterHotKey(const Text& spec);
void ResidentSleep(const Text& swapPath, int16_t useExpandedMemory);

// -1 once the first ResidentSleep has made the program resident, else 0.
int16_t ProgramIsResident();
// The removal: swap storage released, vectors put back, memory freed, control
// back to the interrupted program. TerminateProgram calls it while resident.
[[noreturn]] void RemoveResidentProgram();
