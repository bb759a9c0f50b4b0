// The program-wide values that start-up fills and the activations keep, and
// the program's fixed figures.
#pragma once

#include <stdint.h>

#include "screen/saved_screen.h"
#include "services/residency/resident.h"
#include "services/runtime/text.h"

struct ProgramState {
    Text commandTail;
    int16_t residentMode = 0;  // -1: started with /R
    Text startDirectory;
    Text workDirectory;
    Text screenImagePath;
    SavedScreen popupScreen;
    SavedScreen bannerScreen;  // the user's, under the sign-on banner
    Text reportKey;
    HotKeySpec hotKey{.ignoredShifts = 0};  // as the command line chose it (all zero: no room in the file)
    Text hotKeyName;    // ... and as the banner shows it: <ALT>+D
};

// The program-wide values live until the program ends, where nothing
// destroys them; their holder keeps no destructor for them.
union ProgramStateStore {
    ProgramState state{};
    ~ProgramStateStore() {}
};
extern ProgramStateStore programStateStore;
inline ProgramState& programState = programStateStore.state;

constexpr int32_t MIN_WORK_FREE_BYTES = 5000;
constexpr int32_t MEMORY_RELEASE_BYTES = 600000;
constexpr double BANNER_WAIT_SECONDS = 10;
extern const char SWAP_FILE_PATH[];   // "C:\KELVORAN.TMP"
// Alt+D with Ctrl not held; the Shift keys and the lock states do not matter.
constexpr uint8_t D_KEY_SCAN = 0x20;
constexpr HotKeySpec HOT_KEY{
    .requiredShifts = SHIFT_ALT,
    .scanCode = D_KEY_SCAN,
    .ignoredShifts = SHIFT_RIGHT | SHIFT_LEFT | SCROLL_LOCK_ON | NUM_LOCK_ON | CAPS_LOCK_ON,
};
constexpr char DEFAULT_HOT_KEY_NAME[] = "ALT+D";  // as /K names it
