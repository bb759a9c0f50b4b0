// The program's entry, the same on both machines.
#include "lifecycle/program.h"

#include "lifecycle/activation.h"
#include "lifecycle/installation.h"
#include "lifecycle/program_state.h"
#include "lifecycle/start_up.h"
#include "screen/text_utilities.h"
#include "services/console/console.h"
#include "services/lifetime.h"
#include "services/runtime/program_end.h"

void RunProgram() {
    StartServices();
    // Does not come back after help, /U, a refused switch or no usable work directory.
    StartUp();
    // InstallAndServe never returns, so the rest is the foreground run's: one pop-up, its outcome
    // ignored.
    if (programState.residentMode) InstallAndServe();
    RunActivation();
    FinishProgram();
}

void EndWithFailureLine(const char* line) {
    // Continues any console line the caller began, as RefuseWithoutSwapStorage does.
    PrintAscii(line);
    EndLine();
    TerminateProgram(FAILURE_EXIT_CODE);
}
