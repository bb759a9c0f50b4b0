// What the DOS service files share: one way of calling DOS that watches the
// critical-error record, and the translation of a DOS failure into the
// program's run-time error number.
#pragma once

#include <stdint.h>

#include "platform/dos_bios.h"
#include "platform/machine.h"
#include "services/runtime/text.h"

// INT 21h with AH = `function` (AL and the other registers as the caller
// filled them) and the critical-error record cleared first. True when DOS
// reports success (carry clear) and no critical error was answered during
// the call.
bool DosCall(DosFunction function, MachineRegisters& regs);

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

// Moved on by every call that may change the DOS transfer address (function
// 1Ah through DosCall), so that a buffer that made itself the address can
// tell it still is.
extern uint16_t transferAddressMoves;

// Points DS:DX at an object of ours.
void SetDsDx(MachineRegisters& regs, const void* object, uint16_t length);
// Where the characters of a text lie at this moment, until it is next
// assigned.
FarAddress TextAddress(const Text& text);

// The one DOS version query, cached until the next StartServices.
uint8_t DosMajorVersion();
// Forgets the version and whether DOS has long names.
void ForgetDosVersion();

// A long-name function (71h, AL = `function`) through DosCall, the carry
// set first for a DOS that leaves it alone. False when it failed or DOS has
// no long names, which LongNamesMissing then says: a DOS without them is
// not asked again.
bool LongNameCall(uint8_t function, MachineRegisters& regs);
bool LongNamesMissing();

// The critical-error condition recorded by the handler since the last DOS call
// of this layer (0 = none; otherwise the low byte of DI plus 1).
extern volatile uint16_t criticalErrorCondition;
