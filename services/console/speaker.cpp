// The beep: the timer's channel 2 gated onto the speaker for a few ticks.
#include "services/console/speaker.h"

#include "platform/machine.h"
#include "services/console/ports.h"

namespace {

// Channel 2, low then high byte, square wave, binary.
constexpr uint8_t TIMER_CHANNEL_2_SQUARE_WAVE = 0xB6;
constexpr uint16_t BEEP_DIVISOR = 1492;
constexpr int16_t BEEP_TICKS = 8;

bool toneSounding = false;

void WaitTickChanges(uint16_t last, int32_t changes) {
    while (changes > 0) {
        uint16_t now = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
        if (now != last) {
            last = now;
            --changes;
        }
    }
}

}  // namespace

void SilenceSpeaker() {
    if (!toneSounding) return;
    PortOut(PORT_SYSTEM_CONTROL, static_cast<uint8_t>(PortIn(PORT_SYSTEM_CONTROL) & ~SPEAKER_GATE_BITS));
    toneSounding = false;
}

void Beep() {
    uint16_t start = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
    PortOut(PORT_TIMER_CONTROL, TIMER_CHANNEL_2_SQUARE_WAVE);
    PortOut(PORT_TIMER_CHANNEL_2, static_cast<uint8_t>(BEEP_DIVISOR & 0xFF));
    PortOut(PORT_TIMER_CHANNEL_2, static_cast<uint8_t>(BEEP_DIVISOR >> 8));
    PortOut(PORT_SYSTEM_CONTROL, static_cast<uint8_t>(PortIn(PORT_SYSTEM_CONTROL) | SPEAKER_GATE_BITS));
    toneSounding = true;
    WaitTickChanges(start, BEEP_TICKS);
    SilenceSpeaker();
}
