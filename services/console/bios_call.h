// The BIOS, and the drivers that answer beside it, called one way: the
// service's interrupt with its function number in AH. None of the functions
// the program uses reports failure through the carry; each caller reads the
// answer its function gives.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

enum BiosService : uint8_t {
    VIDEO_SERVICE = 0x10,
    KEYBOARD_SERVICE = 0x16,
    MULTIPLEX_SERVICE = 0x2F,
    MOUSE_SERVICE = 0x33,
    EXPANDED_MEMORY_SERVICE = 0x67,
};

constexpr uint8_t VIDEO_SET_MODE = 0x00;
constexpr uint8_t VIDEO_SET_CURSOR_SHAPE = 0x01;
constexpr uint8_t VIDEO_SET_CURSOR = 0x02;
constexpr uint8_t VIDEO_READ_CURSOR = 0x03;
constexpr uint8_t VIDEO_SET_BORDER = 0x0B;
constexpr uint8_t VIDEO_CURRENT_MODE = 0x0F;

constexpr uint8_t KEYBOARD_READ = 0x00;
constexpr uint8_t KEYBOARD_PEEK = 0x01;  // ZF set: no key waits
constexpr uint8_t KEYBOARD_READ_ENHANCED = 0x10;
constexpr uint8_t KEYBOARD_PEEK_ENHANCED = 0x11;

constexpr uint8_t EMS_ALLOCATE_PAGES = 0x43;  // AH = 0: done
constexpr uint8_t EMS_FREE_PAGES = 0x45;
constexpr uint8_t EMS_VERSION = 0x46;

// The mouse driver numbers its functions in AX: these go in AL, with AH 0.
constexpr uint8_t MOUSE_FUNCTIONS = 0x00;
constexpr uint8_t MOUSE_SHOW_CURSOR = 0x01;
constexpr uint8_t MOUSE_HIDE_CURSOR = 0x02;
constexpr uint8_t MOUSE_STATE_SIZE = 0x15;  // bytes in BX; 0 kept when unknown
constexpr uint8_t MOUSE_SAVE_STATE = 0x16;  // to ES:DX
constexpr uint8_t MOUSE_RESTORE_STATE = 0x17;  // from ES:DX

// INT `service` with AH = `function`, AL and the other registers as the
// caller filled them; every register comes back in regs.
void BiosCall(BiosService service, uint8_t function, MachineRegisters& regs);
