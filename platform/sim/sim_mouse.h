// A mouse driver of the simulated PC (int 33h), installed by the tests that
// want one.
#pragma once

namespace sim {

// The mouse's interrupt: served with each timer tick, the events due by then.
void FireDueMouseEvents();
// Events not delivered yet: the interrupted program runs on for them.
bool MouseEventsPending();
void ResetMouse();

}  // namespace sim
