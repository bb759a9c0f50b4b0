// The swap storage of the simulated PC's resident kernel: the image's
// stand-in exchanged with expanded memory or the swap file. Not for tests.
#pragma once

namespace sim {

// The wake-up's half of the exchange. False when the swap file is gone, short
// or damaged: nothing is changed and the program stays asleep.
bool BringImageIn();
void SendImageOut();
// At the removal only the interrupted program's bytes come back; then the
// storage is given up.
void ReleaseSwapStorage();
// The image goes out for the first time: half A (or the pages) gets it.
void MoveImageOutFirst();

}  // namespace sim
