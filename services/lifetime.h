// The program's run through the services, above their rooms: the start here,
// the end (TerminateProgram, declared for the rooms in runtime/program_end.h)
// beside it, each in its order of the rooms' own steps.
#pragma once

// The console state, the resident part's and the enumeration's afresh, then
// the handlers of the DOS layer and the console. The first thing the program
// does.
void StartServices();
