// The clock of the simulated PC: the timer tick (int 8) and the IRQs that
// wait for the interrupt flag, the tick that a poll of the keyboard or the
// clock lets pass, and the hang check of a program that waits in vain.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_memory.h"

namespace sim {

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
    State& s = S();
    if (s.pendingTicks > 0 || !keyboard.bytes.empty()) DeliverPendingHardwareNow();
}

}  // namespace sim
