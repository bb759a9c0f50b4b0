// The program-wide values.
#include "lifecycle/program_state.h"

ProgramStateStore programStateStore;
const char SWAP_FILE_PATH[] = "C:\\KELVORAN.TMP";
