// The program's entry, the same on both machines.
#include "lifecycle/program.h"

#include "lifecycle/activation.h"
#include "lifecycle/installation.h"
#include "lifecycle/program_state.h"
#include "lifecycle/start_up.h"
#include "services/lifetime.h"

void RunProgram() {
    StartServices();
    StartUp();
    if (programState.residentMode) InstallAndServe();
    RunActivation();
    FinishProgram();
}
