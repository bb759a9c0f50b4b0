// The beep: the timer's channel 2 gated onto the speaker for a few ticks.
#include "services/console/speaker.h"

#include "platform/dos_bios.h"
#include "platform/machine.h"

namespace {

constexpr uint16_t BEEP_DIVISOR = 1492;
constexpr int16_t BEEP_TICKS = 8;

bool toneSounding = false;

void WaitTickChanges(uint16_t last, int16_t changes) {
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
    PortOut(SYSTEM_CONTROL, static_cast<uint8_t>(PortIn(SYSTEM_CONTROL) & ~SPEAKER_ON));
    toneSounding = false;
}

void Beep() {
    uint16_t start = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
    PortOut(PIT_COMMAND, PIT_CHANNEL_2_SQUARE_WAVE);
    PortOut(PIT_CHANNEL_2, static_cast<uint8_t>(BEEP_DIVISOR & 0xFF));
    PortOut(PIT_CHANNEL_2, static_cast<uint8_t>(BEEP_DIVISOR >> 8));
    PortOut(SYSTEM_CONTROL, static_cast<uint8_t>(PortIn(SYSTEM_CONTROL) | SPEAKER_ON));
    toneSounding = true;
    WaitTickChanges(start, BEEP_TICKS);
    SilenceSpeaker();
}
