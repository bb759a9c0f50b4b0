// What the DOS service files share: one way of calling DOS that watches the
// critical-error record, and the translation of a DOS failure into the
// program's run-time error number.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

// INT 21h with the critical-error record cleared first. -1 when DOS reports
// success and no critical error was answered during the call, else 0.
int16_t DosCall(MachineRegisters& regs);

// The error number a failed call maps to: the recorded critical error if
// there was one, else the DOS error code (from DOS 3.0 on the extended error
// of function 59h, since AX alone is often only the old-style code). Must be
// asked straight after the failed call.
int16_t DosFailureNumber(const MachineRegisters& regs);
// Ends the program with that number.
[[noreturn]] void FailDosCall(const MachineRegisters& regs);

// The tables themselves, for the tests.
int16_t DosErrorNumber(uint16_t dosCode);
int16_t CriticalErrorNumber(uint16_t condition);

// Points DS:DX (or ES:BX etc., the caller moves it) at an object of ours.
void SetDsDx(MachineRegisters& regs, const void* object, uint16_t length);

// The one DOS version query, cached until the next StartServices.
uint8_t DosMajorVersion();
void ForgetDosVersion();

// The critical-error condition recorded by the handler since the last DOS call
// of this layer (0 = none; otherwise the low byte of DI plus 1).
extern volatile uint16_t criticalErrorCondition;
