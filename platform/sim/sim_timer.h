// The clock of the simulated PC: the timer tick (int 8) and the IRQs that
// wait for the interrupt flag, the tick that a poll of the keyboard or the
// clock lets pass, and the hang check of a program that waits in vain.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_memory.h"

namespace sim {

// The clock's side of the run: ticks owed to the timer, and how long a
// program has polled without anything left to happen.
struct Timer {
    uint32_t hangLimitTicks = 2000000;
    uint64_t idleTicks = 0;
    uint64_t idlePolls = 0;
    int pendingTicks = 0;
    // The tick count the program last read, so that the next read lets one
    // tick pass.
    bool tickSeen = false;
    uint32_t tickSeenValue = 0;
};

extern Timer timer;

void BiosTimer(MachineRegisters& regs);
// Counts the BIOS ticks (modulo one day) into the data area.
void WriteBdaTicks();
uint32_t ClockTicks();
void ResetClock();

void AdvanceTickFromPoll();
void RaiseTimerTick();
void DeliverPendingHardwareNow();
void FireDueKeyEvents();
void NoteIdlePoll();  // a poll that could not advance the clock
// The front end's live input; false when there is none.
bool RunIdleHook();

// Runs the IRQs that wait; nearly every call finds none.
inline void DeliverPendingHardware() {
    if (timer.pendingTicks > 0 || !keyboard.bytes.empty()) DeliverPendingHardwareNow();
}

}  // namespace sim
