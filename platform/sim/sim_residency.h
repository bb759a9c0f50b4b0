// The resident program on the simulated PC: while it sleeps, the PC runs the
// program that the hot key will interrupt, and tests look at what the
// resident part did.
//
// After the first MachineSleep the run goes on in that interrupted program,
// one step per timer tick with the key script playing, until the script has
// nothing left and no wake-up request is pending. SimRun then reports
// SimEnd::Resident (asleep, with the resident paragraphs) or, once the program
// has taken itself out of memory, SimEnd::Removed.
#pragma once

#include <stdint.h>

#include <functional>

#include "platform/machine.h"

// The interrupted program. Each tick the sim calls `step` (if any), then lets
// the timer tick and, with `callsIdle`, calls int 28h as DOS does while it
// waits for a key. `insideDos` keeps InDOS set meanwhile (a program waiting in
// DOS: only the idle call is a safe moment), `inDiskService` keeps the BIOS
// disk service busy (never a safe moment). The step may call DOS and the BIOS,
// hook vectors and wait for keys: the hot key can wake the program inside any
// of those calls, and the step carries on when the program sleeps again. A
// step may also set the foreground anew: the flags then hold for the coming
// tick. Keys that are not the hot key stay in the BIOS buffer unless the step
// reads them.
struct SimForeground {
    bool insideDos = false;
    bool callsIdle = false;
    bool inDiskService = false;
    std::function<void()> step;
};
// Reset to the default (no step, nothing busy) by SimReset.
void SimSetForeground(const SimForeground& foreground);

bool SimIsResident();     // the kernel is in memory and watching the hot key
int SimWakeUps();         // activations started since SimReset
// Where the image lies while the program is awake (the memory it exchanges),
// and whether anything wrote there during an activation.
uint16_t SimImageSegment();
bool SimImageTouched();
int SimDroppedWakeUps();  // hot keys whose request found no safe moment in 18 ticks
// The paragraphs the resident part keeps: the PSP and the kernel.
uint16_t SimKernelParagraphs();

namespace sim {
// True while the program is awake and `address` lies in the memory its image
// then fills (the interrupted program's code there is not in memory).
bool ImageHolds(FarAddress address);
// Part of SimReset: a program suspended inside the old PC unwinds there first.
void ResetResident();
}  // namespace sim
