// The controlling terminal while the simulated PC owns it: raw input, the
// alternate screen, and the way back to the user's terminal on every exit
// (normal end, exception, or a fatal signal).
#pragma once

#include <string>

// Raw mode, alternate screen, hidden cursor, no autowrap. False (with the
// reason in `why`) when standard input or output is not a terminal.
bool EnterTerminal(std::string& why);
// Puts the user's terminal back as it was. Safe to call more than once.
void LeaveTerminal();

void WriteTerminal(const std::string& bytes);
// Appends what the terminal has sent; waits at most `timeoutMs` for the first
// byte (0: only what is there now). False when input has ended (hang-up).
bool ReadTerminal(std::string& into, int timeoutMs);

struct TerminalSize {
    int rows = 24;
    int columns = 80;
};
TerminalSize QueryTerminalSize();
// True once after the terminal was resized.
bool TakeTerminalResized();
