// One pop-up: the user's screen saved, the tree scanned and reported, the
// report closed by Esc or U, the screen put back; and the program's end.
#pragma once

#include "screen/saved_screen.h"

enum class ActivationOutcome { SleepAgain, Uninstall, EndRun };

ActivationOutcome RunActivation();
// The user's screen saved for a window over it, and kept for a Ctrl+Break
// to put back; then put back, and no longer kept.
void SaveUserScreen(SavedScreen& screen);
void RestoreUserScreen(const SavedScreen& screen);
[[noreturn]] void FinishProgram();
