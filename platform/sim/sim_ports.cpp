// The PC's ports: the keyboard controller, the interrupt controller, the
// timer's channel 2 and the speaker behind port 61h.
#include "platform/machine.h"
#include "platform/sim/sim_memory.h"

using namespace sim;

uint8_t PortIn(uint16_t port) {
    State& s = S();
    switch (port) {
    case 0x60: return s.port60;
    case 0x61: return s.port61;
    case 0x64: return 0x1C;
    case 0x21: return s.picMask;
    case 0x20: return 0;
    case 0x40: case 0x41: case 0x42: {
        // A counter that moves, for code that waits on it.
        static uint8_t counter = 0;
        counter = static_cast<uint8_t>(counter - 7);
        return counter;
    }
    default: return 0xFF;
    }
}

static bool SpeakerOn() { return (S().port61 & 0x03) == 0x03; }

static void ToneStart() {
    SimTone tone;
    tone.divisor = S().pitDivisor;
    tone.startTick = Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT) | (static_cast<uint32_t>(Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT + 2)) << 16);
    tone.endTick = tone.startTick;
    tone.sounding = true;
    S().tones.push_back(tone);
}

static void ToneStop() {
    if (!S().tones.empty() && S().tones.back().sounding) {
        SimTone& tone = S().tones.back();
        tone.sounding = false;
        tone.endTick = Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT) | (static_cast<uint32_t>(Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT + 2)) << 16);
    }
}

void PortOut(uint16_t port, uint8_t value) {
    State& s = S();
    switch (port) {
    case 0x20:
        if ((value & 0xE0) == 0x20 || value == 0x20) {
            // Non-specific EOI: the highest-priority IRQ in service ends.
            if (s.timerInService) s.timerInService = false;
            else if (s.keyboardInService) s.keyboardInService = false;
        }
        break;
    case 0x21: s.picMask = value; break;
    case 0x43:
        s.pitMode = value;
        if ((value & 0xC0) == 0x80) s.pitLowNext = true;
        break;
    case 0x42:
        if (s.pitLowNext) {
            s.pitLow = value;
            s.pitLowNext = false;
        } else {
            s.pitDivisor = static_cast<uint16_t>(s.pitLow | (value << 8));
            s.pitLowNext = true;
            if (SpeakerOn()) {
                ToneStop();
                ToneStart();
            }
        }
        break;
    case 0x61: {
        bool was = SpeakerOn();
        s.port61 = value;
        bool now = SpeakerOn();
        if (now && !was) ToneStart();
        if (!now && was) ToneStop();
        break;
    }
    default: break;
    }
}
