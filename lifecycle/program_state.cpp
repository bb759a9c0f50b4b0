// The program-wide values.
#include "lifecycle/program_state.h"

ProgramState programState;
SavedScreen bannerScreen;
const char SWAP_FILE_PATH[] = "C:\\KELVORAN.TMP";
