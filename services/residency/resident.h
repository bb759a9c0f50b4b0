// Resident pop-up services: the hot key, sleep with the program's image
// swapped out to expanded memory or a hidden swap file, wake-up and removal.
#pragma once

#include <stdint.h>

#include "services/console/bios_call.h"
#include "services/runtime/text.h"

// At every program start: nothing of a previous run is taken for ours.
void ResetResidentState();
// True when a copy of the program is already resident (it answers the
// alternate multiplex interrupt's installation check with our signature).
bool ResidentCopyPresent();

// Asks a copy sleeping in memory to remove itself (the command line's /U):
// it does so only while no later program has hooked the same vectors.
enum class RemovalAnswer { NotResident, Removed, Refused };
RemovalAnswer RemoveSleepingCopy();

// A hot key: the shift bits (those of 0040:0017) that must be set, the make
// code of its key (0: the shift combination alone is the hot key), and the
// shift bits that do not matter. Either Shift bit stands for both, unless
// the two sides are told apart; Insert is never compared.
struct HotKeySpec {
    uint8_t requiredShifts = 0;
    uint8_t scanCode = 0;
    uint8_t ignoredShifts = SCROLL_LOCK_ON;
    bool shiftSidesApart = false;
};

void RegisterHotKey(const HotKeySpec& spec);
// After RegisterHotKey: takes the first free multiplex number for the kernel
// to answer on (with all 256 in use, which DOS's memory cannot hold, FFh),
// and names the resident program that lists the same hot key (empty when
// none does).
Text ClaimMultiplexNumber();

// What keeps the swap storage from being had: no such drive, too little room
// on it (`bytesNeeded` for the file), or a file DOS refuses to create or
// fill (`dosError`, the run-time error number).
enum class SwapFailure { None, NoDrive, NoRoom, CannotCreate };
struct SwapSetUp {
    SwapFailure failure = SwapFailure::None;
    uint8_t driveLetter = 0;
    int32_t bytesNeeded = 0;
    int16_t dosError = 0;
};
// The swap storage for the first sleep, set up before anything tells the
// user the program is installed: expanded memory when allowed and enough,
// else the hidden swap file at its full size. True when it is had; else false with
// nothing left behind and `setUp` (a fresh record) saying why. A path without a drive letter,
// ":" and "\" is fatal error 64.
bool SetUpSwapStorage(const Text& swapPath, bool useExpandedMemory, SwapSetUp& setUp);
// The first call sets the swap storage up when SetUpSwapStorage has not
// (failures are then fatal error 5).
void ResidentSleep(const Text& swapPath, int16_t useExpandedMemory);

// True once the first ResidentSleep has made the program resident.
bool ProgramIsResident();
// The residency's end step. While resident, the removal: swap storage
// released, vectors put back, memory freed, control back to the interrupted
// program, and no return. Before the first sleep, what SetUpSwapStorage took
// is given back.
void EndResidency();

// True when the removal can give every vector back (nobody hooked the
// kernel's vectors after it); else U is refused and the program sleeps again.
bool ResidentRemovalPossible();
