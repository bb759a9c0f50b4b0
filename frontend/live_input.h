// The user at the terminal as the simulated PC's keyboard, and the terminal as
// its screen: served whenever the program polls the keyboard or the clock and
// the sim has no scripted key left.
#pragma once

#include <string>

// Ends the run from inside the program's poll (the user insisted, or the
// terminal went away); main catches it.
struct FrontendStop {
    std::string why;
    int exitStatus = 1;
};

// Installs the sim's idle hook and draws the first frame.
void StartLiveInput();
void StopLiveInput();
