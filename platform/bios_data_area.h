// The BIOS data area at 0040:0000, the fields the program and the simulated
// PC's BIOS read and write. Offsets in the segment.
#pragma once

#include <stdint.h>

constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;

constexpr uint16_t BDA_EQUIPMENT = 0x0010;         // word: installed equipment
constexpr uint16_t BDA_MEMORY_KB = 0x0013;         // word: conventional memory
constexpr uint16_t BDA_SHIFT_FLAGS = 0x0017;       // byte: shift and lock state
constexpr uint16_t BDA_KEYS_HELD = 0x0018;         // byte: left Ctrl/Alt and lock keys held
constexpr uint16_t BDA_KEYBOARD_HEAD = 0x001A;     // word: next word to read
constexpr uint16_t BDA_KEYBOARD_TAIL = 0x001C;     // word: next free slot
constexpr uint16_t BDA_KEYBOARD_BUFFER = 0x001E;   // 16 words, the default buffer
constexpr uint16_t BDA_VIDEO_MODE = 0x0049;        // byte
constexpr uint16_t BDA_COLUMNS = 0x004A;           // word
constexpr uint16_t BDA_PAGE_BYTES = 0x004C;        // word: size of one video page
constexpr uint16_t BDA_PAGE_OFFSET = 0x004E;       // word: start of the visible page
constexpr uint16_t BDA_CURSOR_POSITIONS = 0x0050;  // 8 words, row << 8 | column per page
constexpr uint16_t BDA_CURSOR_SHAPE = 0x0060;      // word: start line << 8 | end line
constexpr uint16_t BDA_ACTIVE_PAGE = 0x0062;       // byte
constexpr uint16_t BDA_CRTC_PORT = 0x0063;         // word: 3D4h colour, 3B4h monochrome
constexpr uint16_t BDA_MODE_CONTROL = 0x0065;      // byte: the adapter's mode register
constexpr uint16_t BDA_TICK_COUNT = 0x006C;        // dword: ticks since midnight
constexpr uint16_t BDA_MIDNIGHT = 0x0070;          // byte: the count passed midnight
constexpr uint16_t BDA_BREAK = 0x0071;             // byte: bit 7 set by Ctrl+Break
constexpr uint16_t BDA_KEYBOARD_START = 0x0080;    // word: buffer start offset
constexpr uint16_t BDA_KEYBOARD_END = 0x0082;      // word: buffer end offset
constexpr uint16_t BDA_ROWS_MINUS_ONE = 0x0084;    // byte: EGA and later
constexpr uint16_t BDA_CHARACTER_HEIGHT = 0x0085;  // word: scan lines per row
constexpr uint16_t BDA_EGA_CONTROL = 0x0087;       // byte
constexpr uint16_t BDA_EGA_SWITCHES = 0x0088;      // byte
constexpr uint16_t BDA_VGA_CONTROL = 0x0089;       // byte
constexpr uint16_t BDA_KEYBOARD_STATUS = 0x0096;   // byte: E0h prefix, right Ctrl/Alt, enhanced
constexpr uint16_t BDA_KEYBOARD_LEDS = 0x0097;     // byte

// The bits of the shift flags at BDA_SHIFT_FLAGS.
constexpr uint8_t SHIFT_RIGHT = 0x01;
constexpr uint8_t SHIFT_LEFT = 0x02;
constexpr uint8_t SHIFT_CTRL = 0x04;
constexpr uint8_t SHIFT_ALT = 0x08;
constexpr uint8_t SCROLL_LOCK_ON = 0x10;
constexpr uint8_t NUM_LOCK_ON = 0x20;
constexpr uint8_t CAPS_LOCK_ON = 0x40;
constexpr uint8_t INSERT_ON = 0x80;
