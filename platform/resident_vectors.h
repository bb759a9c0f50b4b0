// The vectors the resident kernel hooks and the numbers of its installation
// check, shared by the real kernel (assembly and C++) and the simulated one.
// Plain macros: the assembler includes this file too.
#pragma once

#include "platform/dos_bios.h"

// In the order of the kernel's saved-vector table; each entry names the
// vector in hex as the handler labels spell it (pc_kernel_int08 ...).
#define KERNEL_VECTOR_LIST(V) V(08) V(09) V(10) V(13) V(16) V(21) V(28) V(2f)
#define KERNEL_VECTOR_COUNT 8

// INT 2Fh AH = KERNEL_MULTIPLEX_ID, AL = 0: AL = FFh and BX = KERNEL_SIGNATURE
// come back while a copy is resident with its hot key enabled.
#define KERNEL_MULTIPLEX_ID 0xD8
#define KERNEL_SIGNATURE 0x4B56  // 'KV'
// INT 2Fh AX = KERNEL_REMOVE_REQUEST, to a sleeping copy: AL = 0 when it has
// released its storage, given its vectors back and freed its memory; AL = 1
// when a later program has hooked one of its vectors (nothing changed).
#define KERNEL_REMOVE_REQUEST ((KERNEL_MULTIPLEX_ID << 8) | 0x01)

// The plan's hot-key scan code that asks for the shift combination alone.
PC_FACT(uint8_t, HOT_KEY_SHIFTS_ALONE, 0xFF)
