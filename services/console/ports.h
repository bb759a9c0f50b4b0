// The PC's ports the console's files drive: the interrupt controller, the
// timer's speaker channel, the keyboard controller and the system control
// port, whose bits gate the speaker and acknowledge the keyboard.
#pragma once

#include <stdint.h>

constexpr uint16_t PORT_PIC_COMMAND = 0x20;
constexpr uint8_t PIC_END_OF_INTERRUPT = 0x20;
constexpr uint16_t PORT_TIMER_CHANNEL_2 = 0x42;
constexpr uint16_t PORT_TIMER_CONTROL = 0x43;
constexpr uint16_t PORT_KEYBOARD_DATA = 0x60;
constexpr uint16_t PORT_KEYBOARD_CONTROL = 0x64;
constexpr uint16_t PORT_SYSTEM_CONTROL = 0x61;
constexpr uint8_t SPEAKER_GATE_BITS = 0x03;
constexpr uint8_t KEYBOARD_ACKNOWLEDGE_BIT = 0x80;
