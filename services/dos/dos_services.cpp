// The DOS layer's own interrupt handlers. The other dos_*.cpp files hold the
// services by area and share dos_call.h.
#include "services/dos/dos_services.h"

#include "platform/dos_bios.h"
#include "platform/machine.h"
#include "services/console/console.h"
#include "services/console/keyboard_hook.h"
#include "services/dos/dos_call.h"
#include "services/runtime/fatal_error.h"

namespace {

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

}  // namespace

// The resident program's handlers are in force only while it is awake; the
// enumeration, part of its image, survives the sleep.
void StopServices() {
    RemoveConsoleHandlers();
    RemoveServiceHandlers();
}

void RemoveServiceHandlers() {
    UnhookInterrupt(DIVIDE_ERROR_INTERRUPT);
    UnhookInterrupt(CTRL_BREAK_INTERRUPT);
    UnhookInterrupt(DOS_CTRL_C_INTERRUPT);
    UnhookInterrupt(DOS_CRITICAL_ERROR_INTERRUPT);
}

void ResumeServices() {
    ResetConsoleState();
    criticalErrorCondition = 0;
    HookInterrupt(DOS_CRITICAL_ERROR_INTERRUPT, OnCriticalError);
    HookInterrupt(DOS_CTRL_C_INTERRUPT, OnBreak);
    HookInterrupt(CTRL_BREAK_INTERRUPT, OnBreak);
    HookInterrupt(DIVIDE_ERROR_INTERRUPT, OnDivideError);
    InstallConsoleHandlers();
}
