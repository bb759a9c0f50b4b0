// The DOS layer's own interrupt handlers and the end of the program. The
// other dos_*.cpp files hold the services by area and share dos_call.h.
#include "services/dos/dos_services.h"

#include "platform/machine.h"
#include "services/console/console.h"
#include "services/dos/dos_call.h"
#include "services/dos/dos_files.h"
#include "services/runtime/fatal_error.h"
#include "services/residency/resident.h"

namespace {

constexpr uint8_t DIVIDE_ERROR_VECTOR = 0x00;
constexpr uint8_t BIOS_BREAK_VECTOR = 0x1B;
constexpr uint8_t DOS_BREAK_VECTOR = 0x23;
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;

// Division by zero, the classic run-time error number; only a fault in the
// program itself can raise it.
constexpr int16_t ERROR_DIVISION_BY_ZERO = 11;

// INT 24h. DOS asks Abort/Retry/Ignore/Fail; Abort would end the program
// behind our back with the keyboard vector still pointing at us, so we always
// answer Ignore and let the service that made the call fail on the record.
// DOS 3+ turns an Ignore it does not allow (e.g. on a FAT sector) into Fail,
// which comes back to the caller as a carry: just as good.
bool OnCriticalError(MachineRegisters& frame) {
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
bool OnBreak(MachineRegisters& frame) {
    breakRequested = 1;
    return HANDLER_DONE;
}

// INT 0. The 286 and later return to the faulting instruction, so carrying
// on would loop; DOS's own handler would end us with vectors still hooked.
bool OnDivideError(MachineRegisters& frame) { FatalError(ERROR_DIVISION_BY_ZERO); }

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
constexpr uint8_t STEP_LIST_ROOM = 0x10;
uint8_t exitStepsBegun = 0;

struct ExitStepsReset {
    ~ExitStepsReset() { exitStepsBegun = 0; }
};

int16_t BeginExitStep(uint8_t step) {
    if (exitStepsBegun & step) return 0;
    exitStepsBegun = static_cast<uint8_t>(exitStepsBegun | step);
    return -1;
}

}  // namespace

// The start: the console state, then the vectors. DOS's version is asked
// now, while nothing has failed, so that a later failure can go straight to
// function 59h.
void StartServices() {
    ResetResidentState();
    ResetEnumeration();
    ForgetDosVersion();
    DosMajorVersion();
    ResumeServices();
}

// The resident program's handlers are in force only while it is awake; the
// enumeration, part of its image, survives the sleep.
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
    if (BeginExitStep(STEP_LIST_ROOM)) MachineGiveListRoomBack();
    if (BeginExitStep(STEP_CONSOLE)) FinishConsole();
    if (BeginExitStep(STEP_CONSOLE_HANDLERS)) RemoveConsoleHandlers();
    RemoveServiceHandlers();
    if (BeginExitStep(STEP_RESIDENT)) {
        if (ProgramIsResident()) RemoveResidentProgram();
        ReleaseSwapStorage();
    }
    MachineRegisters regs{.ax = exitCode};
    DosCall(DOS_END_PROGRAM, regs);
    for (;;) {
    }
}
