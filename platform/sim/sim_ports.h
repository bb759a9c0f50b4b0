// The simulated PC's devices behind the ports: the interrupt controller, and
// the timer's channel 2 with the speaker gate of port 61h. Not for tests.
#pragma once

#include <stdint.h>

#include <vector>

#include "platform/sim/sim_pc.h"

namespace sim {

// The interrupt controller: its mask, and the IRQs in service until their
// end of interrupt.
struct Pic {
    uint8_t mask = 0;
    bool timerInService = false;
    bool keyboardInService = false;
};

extern Pic pic;

// Timer 2 and the gate of port 61h: the speaker sounds while both bits 0 and
// 1 are set, at the divisor last loaded.
struct Speaker {
    uint8_t port61 = 0;
    uint8_t pitMode = 0;
    bool pitLowNext = true;
    uint16_t pitDivisor = 0;
    uint8_t pitLow = 0;
    std::vector<SimTone> tones;
};

extern Speaker speaker;

}  // namespace sim
