// The start and the end of the program, each room's step in its order.
#include "services/lifetime.h"

#include "platform/machine.h"
#include "services/console/console.h"
#include "services/console/keyboard_hook.h"
#include "services/dos/dos_call.h"
#include "services/dos/dos_files.h"
#include "services/dos/dos_services.h"
#include "services/residency/resident.h"
#include "services/runtime/program_end.h"

namespace {

// The end steps already begun, so that a fatal error inside one of them (the
// console's, the resident removal) does not run it again but still gets the
// program ended. Cleared when the end unwinds, as on the host.
constexpr uint8_t STEP_CONSOLE = 0x01;
constexpr uint8_t STEP_CONSOLE_HANDLERS = 0x02;
constexpr uint8_t STEP_RESIDENT = 0x04;
constexpr uint8_t STEP_LIST_ROOM = 0x10;
uint8_t endStepsBegun = 0;

struct EndStepsReset {
    ~EndStepsReset() { endStepsBegun = 0; }
};

bool BeginEndStep(uint8_t step) {
    if (endStepsBegun & step) return false;
    endStepsBegun = static_cast<uint8_t>(endStepsBegun | step);
    return true;
}

}  // namespace

// DOS's version is asked now, while nothing has failed, so that a later
// failure can go straight to function 59h.
void StartServices() {
    ResetResidentState();
    ResetEnumeration();
    ForgetDosVersion();
    DosMajorVersion();
    ResumeServices();
}

// Every vector goes back before DOS (or the resident removal) gets control;
// DOS would restore 22h-24h from the PSP itself, but not the keyboard or
// divide-error vectors.
void TerminateProgram(uint8_t exitCode) {
    EndStepsReset resetWhenUnwound;
    if (BeginEndStep(STEP_LIST_ROOM)) MachineGiveListRoomBack();
    if (BeginEndStep(STEP_CONSOLE)) FinishConsole();
    if (BeginEndStep(STEP_CONSOLE_HANDLERS)) RemoveConsoleHandlers();
    RemoveServiceHandlers();
    if (BeginEndStep(STEP_RESIDENT)) EndResidency();
    MachineRegisters regs{.ax = exitCode};
    DosCall(DOS_END_PROGRAM, regs);
    for (;;) {
    }
}

// A pending Ctrl+Break would end the program inside PrintText without the
// line; the program ends in a moment anyway.
void PrintFatalErrorLine(const char* line, uint16_t length) {
    breakRequested = 0;
    console.attribute = 0x07;
    EndLine();
    PrintText(Text(reinterpret_cast<const uint8_t*>(line), length));
}

void WriteFatalErrorThroughDos(const char* text, uint16_t length) { WriteStandardOutput(text, length); }
