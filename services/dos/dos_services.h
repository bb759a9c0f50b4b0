// The DOS layer's own interrupt handlers around the program's run: the
// critical-error, break and divide-error hooks.
#pragma once

// Around each sleep of the resident program: its handlers, the console's
// keyboard hook with them, come off while it sleeps and go on again, with the
// console state read afresh, at the wake-up (and at the start).
void StopServices();
void ResumeServices();
// The DOS layer's handlers alone: the end's step after the console's.
void RemoveServiceHandlers();
