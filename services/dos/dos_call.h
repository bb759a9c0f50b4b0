// What the DOS service files share: one way of calling DOS that watches the
// critical-error record, and the translation of a DOS failure into the
// program's run-time error number.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "services/runtime/text.h"

constexpr uint8_t DOS_INTERRUPT = 0x21;

// The INT 21h functions the program uses, by their number in AH.
enum DosFunction : uint8_t {
    DOS_SELECT_DRIVE = 0x0E,
    DOS_DEFAULT_DRIVE = 0x19,
    DOS_SET_TRANSFER_ADDRESS = 0x1A,
    DOS_GET_DATE = 0x2A,
    DOS_GET_TRANSFER_ADDRESS = 0x2F,
    DOS_VERSION = 0x30,
    DOS_BREAK_STATE = 0x33,  // AL = 00h: DL = the Ctrl+Break check; 01h: set it from DL
    DOS_DISK_FREE_SPACE = 0x36,
    DOS_CREATE_FILE = 0x3C,
    DOS_CLOSE_FILE = 0x3E,
    DOS_WRITE_FILE = 0x40,
    DOS_DELETE_FILE = 0x41,
    DOS_CURRENT_DIRECTORY = 0x47,
    DOS_FREE_MEMORY = 0x49,
    DOS_RESIZE_MEMORY = 0x4A,
    DOS_END_PROGRAM = 0x4C,
    DOS_FIND_FIRST = 0x4E,
    DOS_FIND_NEXT = 0x4F,
    DOS_SET_PROCESS = 0x50,
    DOS_GET_PROCESS = 0x51,
    DOS_EXTENDED_ERROR = 0x59,
    DOS_FAT32_FUNCTIONS = 0x73,  // AL = 03h: extended free space
};

// DOS error codes the program tells apart.
constexpr uint16_t DOS_FILE_NOT_FOUND = 2;
constexpr uint16_t DOS_INSUFFICIENT_MEMORY = 8;
constexpr uint16_t DOS_NO_MORE_FILES = 18;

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
void ForgetDosVersion();

// The critical-error condition recorded by the handler since the last DOS call
// of this layer (0 = none; otherwise the low byte of DI plus 1).
extern volatile uint16_t criticalErrorCondition;
