// One pop-up: the user's screen saved, the tree scanned and reported, the
// report closed by Esc or U, the screen put back; and the program's end.
#pragma once

enum class ActivationOutcome { SleepAgain, Uninstall, EndRun };

ActivationOutcome RunActivation();
[[noreturn]] void FinishProgram();
