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

// The end steps in their order. Those already begun are not run again, so
// that a fatal error inside one of them (the console's, the resident
// removal) still gets the program ended; the service handlers' removal, a
// plain putting back of vectors, runs every time. Cleared when the end
// unwinds, as on the host.
void (*const END_STEPS[])() = {
    MachineGiveListRoomBack, FinishConsole, RemoveConsoleHandlers, RemoveServiceHandlers, EndResidency,
};
constexpr uint8_t STEP_SERVICE_HANDLERS = 0x08;  // the bit of END_STEPS[3]
uint8_t endStepsBegun = 0;

struct EndStepsReset {
    ~EndStepsReset() { endStepsBegun = 0; }
};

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
    uint8_t step = 1;
    for (void (*run)() : END_STEPS) {
        if ((endStepsBegun & step) == 0) {
            if (step != STEP_SERVICE_HANDLERS) endStepsBegun = static_cast<uint8_t>(endStepsBegun | step);
            run();
        }
        step = static_cast<uint8_t>(step << 1);
    }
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
