// The interrupted program of the simulated PC and the switch between it and
// the program. Not for tests.
#pragma once

namespace sim {

enum class Note { None, Wake, End, Failure };

// From the interrupted program to the program (a wake-up) or to the end of
// the run; comes back when the program sleeps again.
void SwitchToProgram(Note note);
// From the program to the interrupted program; returns at the next wake-up,
// or ends the run when the interrupted program has nothing left to do.
void RunInterruptedProgram();
// The interrupted program on a stack of its own, ready to run.
void StartForeground();
// Part of SimReset: a program suspended inside the old PC unwinds there
// first, and the foreground is the default again.
void ResetForeground();

// The interrupted program's processor state around an activation.
void SaveInterruptedProcessor();
// The kernel ends the interrupt it woke in (EOI) and enables interrupts.
void EnterProgramProcessor();
void RestoreInterruptedProcessor();

}  // namespace sim
