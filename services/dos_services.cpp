// The DOS layer's own interrupt handlers, the end of the program, and the
// translation of DOS failures into run-time error numbers. The other
// dos_*.cpp files hold the services by area and share dos_call.h.
#include "services/dos_services.h"

#include <string.h>

#include "services/console.h"
#include "services/dos_call.h"
#include "services/fatal_error.h"
#include "services/resident.h"

volatile uint16_t criticalErrorCondition = 0;

namespace {

constexpr uint8_t DIVIDE_ERROR_VECTOR = 0x00;
constexpr uint8_t BIOS_BREAK_VECTOR = 0x1B;
constexpr uint8_t DOS_BREAK_VECTOR = 0x23;
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;

// Division by zero, the classic run-time error number; only a fault in the
// program itself can raise it.
constexpr int16_t ERROR_DIVISION_BY_ZERO = 11;

uint8_t dosMajorVersion = 0;  // 0: not asked yet

// INT 24h. DOS asks Abort/Retry/Ignore/Fail; Abort would end the program
// behind our back with the keyboard vector still pointing at us, so we always
// answer Ignore and let the service that made the call fail on the record.
// DOS 3+ turns an Ignore it does not allow (e.g. on a FAT sector) into Fail,
// which comes back to the caller as a carry: just as good.
int16_t OnCriticalError(MachineRegisters& frame) {
    criticalErrorCondition = static_cast<uint16_t>((frame.di & 0x00FF) + 1);
    frame.ax = static_cast<uint16_t>(frame.ax & 0xFF00);  // AL = 0: Ignore
    return HANDLER_DONE;
}

// INT 23h (DOS saw ^C with BREAK ON) and INT 1Bh (the BIOS saw Ctrl+Break,
// normally withheld by the console's keyboard hook). DOS's default 23h
// handler aborts the program, again without our vectors given back; an
// IRET here makes DOS carry on with the call it was in. The break is handed
// to the console, whose next PrintText or ReadKey ends the program properly.
// DOS has already echoed "^C" by then; that cannot be helped.
int16_t OnBreak(MachineRegisters& frame) {
    breakRequested = 1;
    return HANDLER_DONE;
}

// INT 0. The 286 and later return to the faulting instruction, so carrying
// on would loop; DOS's own handler would end us with vectors still hooked.
int16_t OnDivideError(MachineRegisters& frame) { FatalError(ERROR_DIVISION_BY_ZERO); }

void RemoveServiceHandlers() {
    UnhookInterrupt(DIVIDE_ERROR_VECTOR);
    UnhookInterrupt(BIOS_BREAK_VECTOR);
    UnhookInterrupt(DOS_BREAK_VECTOR);
    UnhookInterrupt(CRITICAL_ERROR_VECTOR);
}

// The exit steps already begun, so that a fatal error inside one of them
// (the console's, the resident removal) does not run it again but still
// gets the program ended. Cleared when the end unwinds, as on the host.
constexpr uint8_t STEP_CONSOLE = 0x01;
constexpr uint8_t STEP_CONSOLE_HANDLERS = 0x02;
constexpr uint8_t STEP_RESIDENT = 0x04;
uint8_t exitStepsBegun = 0;

struct ExitStepsReset {
    ~ExitStepsReset() { exitStepsBegun = 0; }
};

int16_t BeginExitStep(uint8_t step) {
    if (exitStepsBegun & step) return 0;
    exitStepsBegun = static_cast<uint8_t>(exitStepsBegun | step);
    return -1;
}

// Critical-error conditions (the low byte of DI at INT 24h) in DOS's order.
constexpr int16_t CRITICAL_ERROR_NUMBERS[] = {
    ERROR_PERMISSION_DENIED,     // 0 write-protected disk
    ERROR_DEVICE_UNAVAILABLE,    // 1 unknown unit
    ERROR_DISK_NOT_READY,        // 2 drive not ready
    ERROR_BAD_FILE_MODE,         // 3 unknown command
    ERROR_DISK_MEDIA,            // 4 data error (CRC)
    ERROR_BAD_FILE_MODE,         // 5 bad request structure length
    ERROR_DISK_MEDIA,            // 6 seek error
    ERROR_DISK_MEDIA,            // 7 unknown media type
    ERROR_DISK_MEDIA,            // 8 sector not found
    ERROR_OUT_OF_PAPER,          // 9 printer out of paper
    ERROR_DISK_MEDIA,            // 10 write fault
    ERROR_DISK_MEDIA,            // 11 read fault
    ERROR_DEVICE_FAULT,          // 12 general failure
};
constexpr uint16_t CRITICAL_ERROR_COUNT = sizeof(CRITICAL_ERROR_NUMBERS) / sizeof(CRITICAL_ERROR_NUMBERS[0]);

// DOS error codes 0 to 33; 19 to 31 are the critical errors above as DOS 3+
// reports them through function 59h.
constexpr int16_t DOS_ERROR_NUMBERS[] = {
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
};
constexpr uint16_t FIRST_CRITICAL_DOS_CODE = 19;
constexpr uint16_t LAST_CRITICAL_DOS_CODE = 31;

}  // namespace

int16_t CriticalErrorNumber(uint16_t condition) {
    // Conditions DOS added later (invalid disk change and the like) are
    // general failures to us.
    if (condition >= CRITICAL_ERROR_COUNT) return ERROR_DEVICE_FAULT;
    return CRITICAL_ERROR_NUMBERS[condition];
}

int16_t DosErrorNumber(uint16_t dosCode) {
    if (dosCode < FIRST_CRITICAL_DOS_CODE) return DOS_ERROR_NUMBERS[dosCode];
    if (dosCode <= LAST_CRITICAL_DOS_CODE) return CriticalErrorNumber(static_cast<uint16_t>(dosCode - FIRST_CRITICAL_DOS_CODE));
    if (dosCode <= 33) return ERROR_PERMISSION_DENIED;  // sharing, lock violation
    return ERROR_PATH_ACCESS;
}

uint8_t DosMajorVersion() {
    if (dosMajorVersion == 0) {
        MachineRegisters regs;
        regs.ax = 0x3000;
        MachineCallInterrupt(0x21, regs);
        // DOS 1 leaves AL at 0.
        dosMajorVersion = static_cast<uint8_t>((regs.ax & 0xFF) == 0 ? 1 : regs.ax & 0xFF);
    }
    return dosMajorVersion;
}

void ForgetDosVersion() { dosMajorVersion = 0; }

int16_t DosCall(MachineRegisters& regs) {
    criticalErrorCondition = 0;
    MachineCallInterrupt(0x21, regs);
    if (criticalErrorCondition != 0) return 0;
    return (regs.flags & CARRY_FLAG) ? 0 : -1;
}

int16_t DosFailureNumber(const MachineRegisters& regs) {
    uint16_t condition = criticalErrorCondition;
    if (condition != 0) return CriticalErrorNumber(static_cast<uint16_t>(condition - 1));
    uint16_t code = regs.ax;
    // Function 59h must come straight after the failed call: a successful
    // call in between may clear what it reports. The version is cached by
    // then, as every call of this layer follows StartServices.
    if (DosMajorVersion() >= 3) {
        MachineRegisters extended;
        extended.ax = 0x5900;
        extended.bx = 0;
        MachineCallInterrupt(0x21, extended);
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

uint8_t UpperAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

Text UpperCaseAsciiOnly(const Text& text) {
    Text upper = text;
    for (int16_t i = 0; i < upper.Length(); ++i) upper.Bytes()[i] = UpperAscii(upper.Bytes()[i]);
    return upper;
}

Text AsciizPath(const Text& path) { return path + '\0'; }

int16_t HasWildcards(const Text& text) {
    for (int16_t i = 0; i < text.Length(); ++i) {
        if (text.At(i) == '*' || text.At(i) == '?') return -1;
    }
    return 0;
}

int16_t EndsWithDriveOrDirectory(const Text& text) {
    if (text.IsEmpty()) return 0;
    uint8_t last = text.At(static_cast<int16_t>(text.Length() - 1));
    return (last == ':' || last == '\\') ? -1 : 0;
}

// The start: the console state, then the vectors. DOS's version is asked
// now, while nothing has failed, so that a later failure can go straight to
// function 59h.
void StartServices() {
    ResetResidentState();
    ResetEnumeration();
    ResetRegisterBlock();
    ForgetDosVersion();
    DosMajorVersion();
    ResumeServices();
}

// The resident program's handlers are in force only while it is awake; the
// register block and the enumeration, part of its image, survive the sleep.
void StopServices() {
    RemoveConsoleHandlers();
    RemoveServiceHandlers();
}

void ResumeServices() {
    ResetConsoleState();
    criticalErrorCondition = 0;
    HookInterrupt(CRITICAL_ERROR_VECTOR, OnCriticalError);
    HookInterrupt(DOS_BREAK_VECTOR, OnBreak);
    HookInterrupt(BIOS_BREAK_VECTOR, OnBreak);
    HookInterrupt(DIVIDE_ERROR_VECTOR, OnDivideError);
    InstallConsoleHandlers();
}

// The end. Every vector goes back before DOS (or the resident removal) gets
// control; DOS would restore 22h-24h from the PSP itself, but not the
// keyboard or divide-error vectors.
void TerminateProgram(uint8_t exitCode) {
    ExitStepsReset resetWhenUnwound;
    if (BeginExitStep(STEP_CONSOLE)) FinishConsole();
    if (BeginExitStep(STEP_CONSOLE_HANDLERS)) RemoveConsoleHandlers();
    RemoveServiceHandlers();
    if (BeginExitStep(STEP_RESIDENT) && ProgramIsResident()) RemoveResidentProgram();
    MachineRegisters regs;
    regs.ax = static_cast<uint16_t>(0x4C00 | exitCode);
    MachineCallInterrupt(0x21, regs);
    for (;;) {
    }
}
