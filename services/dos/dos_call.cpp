// The one way down to DOS that the service files share: the call that watches
// the critical-error record, and the translation of a DOS failure into the
// program's run-time error number.
#include "services/dos/dos_call.h"

#include "services/runtime/fatal_error.h"

volatile uint16_t criticalErrorCondition = 0;
uint16_t transferAddressMoves = 0;

namespace {

uint8_t dosMajorVersion = 0;  // 0: not asked yet
bool longNamesMissing = false;

// Error numbers by DOS error code. Codes 19 to 31 are the critical-error
// conditions 0 to 12 (the low byte of DI at INT 24h) as DOS 3+ reports them
// through function 59h.
constexpr uint8_t DOS_ERROR_NUMBERS[] = {
    ERROR_PATH_ACCESS,         // 0 (never a real failure)
    ERROR_PATH_ACCESS,         // 1 invalid function
    ERROR_FILE_NOT_FOUND,      // 2 file not found
    ERROR_PATH_NOT_FOUND,      // 3 path not found
    ERROR_TOO_MANY_FILES,      // 4 too many open files
    ERROR_PATH_ACCESS,         // 5 access denied
    ERROR_BAD_FILE_MODE,       // 6 invalid handle
    ERROR_MEMORY_DAMAGED,      // 7 memory control blocks destroyed
    ERROR_OUT_OF_MEMORY,       // 8 insufficient memory
    ERROR_MEMORY_DAMAGED,      // 9 invalid memory block address
    ERROR_MEMORY_DAMAGED,      // 10 invalid environment
    ERROR_BAD_FILE_MODE,       // 11 invalid format
    ERROR_BAD_FILE_MODE,       // 12 invalid access code
    ERROR_BAD_FILE_MODE,       // 13 invalid data
    ERROR_DEVICE_UNAVAILABLE,  // 14 reserved
    ERROR_DEVICE_UNAVAILABLE,  // 15 invalid drive
    ERROR_PATH_ACCESS,         // 16 current directory cannot be removed
    ERROR_RENAME_ACROSS_DISKS, // 17 not same device
    ERROR_FILE_NOT_FOUND,      // 18 no more files
    ERROR_PERMISSION_DENIED,   // 19, condition 0: write-protected disk
    ERROR_DEVICE_UNAVAILABLE,  // 1 unknown unit
    ERROR_DISK_NOT_READY,      // 2 drive not ready
    ERROR_BAD_FILE_MODE,       // 3 unknown command
    ERROR_DISK_MEDIA,          // 4 data error (CRC)
    ERROR_BAD_FILE_MODE,       // 5 bad request structure length
    ERROR_DISK_MEDIA,          // 6 seek error
    ERROR_DISK_MEDIA,          // 7 unknown media type
    ERROR_DISK_MEDIA,          // 8 sector not found
    ERROR_OUT_OF_PAPER,        // 9 printer out of paper
    ERROR_DISK_MEDIA,          // 10 write fault
    ERROR_DISK_MEDIA,          // 11 read fault
    ERROR_DEVICE_FAULT,        // 31, condition 12: general failure
    ERROR_PERMISSION_DENIED,   // 32 sharing violation
    ERROR_PERMISSION_DENIED,   // 33 lock violation
};
constexpr uint16_t DOS_ERROR_COUNT = sizeof(DOS_ERROR_NUMBERS);
constexpr uint16_t FIRST_CRITICAL_DOS_CODE = 19;
constexpr uint16_t CRITICAL_ERROR_COUNT = 13;

}  // namespace

int16_t CriticalErrorNumber(uint16_t condition) {
    // Conditions DOS added later (invalid disk change and the like) are
    // general failures to us.
    if (condition >= CRITICAL_ERROR_COUNT) return ERROR_DEVICE_FAULT;
    return DOS_ERROR_NUMBERS[FIRST_CRITICAL_DOS_CODE + condition];
}

int16_t DosErrorNumber(uint16_t dosCode) {
    if (dosCode >= DOS_ERROR_COUNT) return ERROR_PATH_ACCESS;
    return DOS_ERROR_NUMBERS[dosCode];
}

uint8_t DosMajorVersion() {
    if (dosMajorVersion == 0) {
        MachineRegisters regs;
        DosCall(DOS_VERSION, regs);
        // DOS 1 leaves AL at 0.
        dosMajorVersion = static_cast<uint8_t>((regs.ax & 0xFF) == 0 ? 1 : regs.ax & 0xFF);
    }
    return dosMajorVersion;
}

void ForgetDosVersion() {
    dosMajorVersion = 0;
    longNamesMissing = false;
}

// An emulator without long names answers 7100h with the carry set, a DOS
// that does not know the function clears AL and leaves the carry as it was,
// another calls the function invalid.
bool LongNameCall(uint8_t function, MachineRegisters& regs) {
    if (longNamesMissing) return false;
    regs.ax = function;
    regs.flags = CARRY_FLAG;
    bool done = DosCall(DOS_LONG_NAMES, regs);
    if (!done && (regs.ax == DOS_LONG_NAMES_MISSING || regs.ax == DOS_INVALID_FUNCTION)) longNamesMissing = true;
    return done;
}

bool LongNamesMissing() { return longNamesMissing; }

bool DosCall(DosFunction function, MachineRegisters& regs) {
    regs.ax = static_cast<uint16_t>((function << 8) | (regs.ax & 0x00FF));
    if (function == DOS_SET_TRANSFER_ADDRESS) ++transferAddressMoves;
    criticalErrorCondition = 0;
    // The searches, made by the thousand in a walk, take AH, CX and DS:DX
    // and answer in AX and the carry flag alone.
    if (function == DOS_FIND_FIRST || function == DOS_FIND_NEXT) MachineCallInterruptBrief(DOS_INTERRUPT, regs);
    else MachineCallInterrupt(DOS_INTERRUPT, regs);
    return criticalErrorCondition == 0 && (regs.flags & CARRY_FLAG) == 0;
}

int16_t DosFailureNumber(const MachineRegisters& regs) {
    uint16_t condition = criticalErrorCondition;
    if (condition != 0) return CriticalErrorNumber(static_cast<uint16_t>(condition - 1));
    uint16_t code = regs.ax;
    // Function 59h must come straight after the failed call: a successful
    // call in between may clear what it reports. The version is cached by
    // then, as every call of this layer follows StartServices.
    if (DosMajorVersion() >= 3) {
        MachineRegisters extended;  // BX = 0: the version of the call
        DosCall(DOS_EXTENDED_ERROR, extended);
        if (extended.ax != 0) code = extended.ax;
    }
    return DosErrorNumber(code);
}

void FailDosCall(const MachineRegisters& regs) { FatalError(DosFailureNumber(regs)); }

void SetDsDx(MachineRegisters& regs, const void* object, uint16_t length) {
    FarAddress at = NearToFar(object, length);
    regs.ds = at.segment;
    regs.dx = at.offset;
}

// An empty text has no bytes anywhere; it is given the start of the data
// segment, which no object occupies, rather than a null pointer.
FarAddress TextAddress(const Text& text) {
    if (text.IsEmpty()) {
        FarAddress nowhere;
        nowhere.segment = DataSegment();
        return nowhere;
    }
    return NearToFar(text.Bytes(), static_cast<uint16_t>(text.Length()));
}
