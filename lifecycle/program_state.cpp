// The program-wide values.
#include "lifecycle/program_state.h"

ProgramState programState;
SavedScreen bannerScreen;
const char SWAP_FILE_PATH[] = "C:\\KELVORAN.TMP";
const uint8_t HOT_KEY[3] = {0x08, 0x20, 0x73};
