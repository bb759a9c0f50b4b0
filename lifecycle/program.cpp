// The program's entry, the same on both machines.
#include "lifecycle/program_state.h"
#include "services/dos_services.h"

void RunProgram() {
    StartServices();
    StartUp();
    if (programState.residentMode) InstallAndServe();
    RunActivation();
    FinishProgram();
}
