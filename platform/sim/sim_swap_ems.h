// The expanded memory that holds the simulated kernel's image: the
// kernel's own int 67h calls. Not for tests.
#pragma once

namespace sim {

// The first of the image's pages into the frame, and out of it.
bool EmsMapFirstPage();
void EmsUnmapFirstPage();
// The stand-in and the mapped page change places.
bool EmsExchange();

}  // namespace sim
