// The PC's ports: the keyboard controller, the interrupt controller, the
// timer's channel 2 and the speaker behind port 61h.
#include "platform/sim/sim_ports.h"

#include "platform/machine.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_memory.h"

namespace sim {

// Port reads and writes both work on the shared `pic` and `speaker` state. Writes to timer 2
// arrive one byte at a time and form a divisor, while port 61h opens and closes the speaker gate.
// Every change of gate or pitch is turned into an entry in `speaker.tones`, timed by the BIOS tick
// count, and `SimTones` hands out a copy of that log.
Pic pic;

Speaker speaker;

}  // namespace sim

using namespace sim;

uint8_t PortIn(uint16_t port) {
    switch (port) {
    case KEYBOARD_DATA: return keyboard.port60;
    case SYSTEM_CONTROL: return speaker.port61;
    case KEYBOARD_CONTROLLER: return 0x1C;
    case PIC_MASK: return pic.mask;
    case PIC_COMMAND: return 0;
    case PIT_CHANNEL_0: case PIT_CHANNEL_0 + 1: case PIT_CHANNEL_2: {
        // A counter that moves, for code that waits on it.
        static uint8_t counter = 0;
        // Steps down by 7 and wraps as a byte: 0, 249, 242. Channels 0 and 2 share the one
        // counter.
        counter = static_cast<uint8_t>(counter - 7);
        return counter;
    }
    default: return 0xFF;
    }
}

static bool SpeakerOn() { return (speaker.port61 & SPEAKER_ON) == SPEAKER_ON; }

static void ToneStart() {
    SimTone tone;
    tone.divisor = speaker.pitDivisor;
    tone.startTick = Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT) | (static_cast<uint32_t>(Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT + 2)) << 16);
    // The end equals the start until `ToneStop` fills it in; `sounding` marks an entry still open.
    tone.endTick = tone.startTick;
    tone.sounding = true;
    speaker.tones.push_back(tone);
}

static void ToneStop() {
    // With no tone open there is nothing to close, so an earlier entry keeps its end tick.
    if (!speaker.tones.empty() && speaker.tones.back().sounding) {
        SimTone& tone = speaker.tones.back();
        tone.sounding = false;
        tone.endTick = Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT) | (static_cast<uint32_t>(Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT + 2)) << 16);
    }
}

void PortOut(uint16_t port, uint8_t value) {
    switch (port) {
    case PIC_COMMAND:
        if ((value & 0xE0) == PIC_END_OF_INTERRUPT) {
            // Non-specific EOI: the highest-priority IRQ in service ends.
            if (pic.timerInService) pic.timerInService = false;
            else if (pic.keyboardInService) pic.keyboardInService = false;
        }
        break;
    case PIC_MASK: pic.mask = value; break;
    case PIT_COMMAND:
        speaker.pitMode = value;
        // The top two bits select the channel. 0xB6 gives 0x80, channel 2, so the next data byte
        // is the low one again.
        if ((value & 0xC0) == 0x80) speaker.pitLowNext = true;
        break;
    case PIT_CHANNEL_2:
        if (speaker.pitLowNext) {
            speaker.pitLow = value;
            speaker.pitLowNext = false;
        } else {
            // Low byte 0x4E, then high byte 0x17, make 0x174E, or 5966.
            speaker.pitDivisor = static_cast<uint16_t>(speaker.pitLow | (value << 8));
            speaker.pitLowNext = true;
            // A new divisor under an open gate changes the pitch, so the old tone ends and another
            // begins.
            if (SpeakerOn()) {
                ToneStop();
                ToneStart();
            }
        }
        break;
    case SYSTEM_CONTROL: {
        // Comparing the gate before and after logs only its edges; toggling bit 7 of port 61h
        // leaves a sounding tone as one entry.
        bool was = SpeakerOn();
        speaker.port61 = value;
        bool now = SpeakerOn();
        if (now && !was) ToneStart();
        if (!now && was) ToneStop();
        break;
    }
    default: break;
    }
}

std::vector<SimTone> SimTones() { return speaker.tones; }
