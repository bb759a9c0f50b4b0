// The machine under the services: the one seam between the real PC (platform/pc)
// and the simulated PC of the host build (platform/sim). Everything above this
// header is the same code on both machines.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/dos_bios.h"
#include "platform/residency.h"  // what the machine does to keep the program resident

// Registers handed to and taken back from one interrupt, and the frame an
// installed handler sees. Field order is fixed: the pc entry stubs build it.
struct MachineRegisters {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
    uint16_t bp = 0;
    uint16_t ds = 0;
    uint16_t es = 0;
    uint16_t flags = 0;
};

constexpr uint16_t CARRY_FLAG = 0x0001;
constexpr uint16_t ZERO_FLAG = 0x0040;
constexpr uint16_t INTERRUPT_FLAG = 0x0200;

struct FarAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

// Calls the handler that vector `number` holds, as INT does (flags pushed,
// interrupts off on entry), with the carry as regs has it; every register
// and the flags come back in regs.
// A vector of 0000:0000 is not called.
void MachineCallInterrupt(uint8_t number, MachineRegisters& regs);
// The same for a call that takes only AX, CX, DX and DS and answers only in
// AX and the flags; regs' other fields are left as they were.
void MachineCallInterruptBrief(uint8_t number, MachineRegisters& regs);

// Real-mode memory, segment:offset. A block must not wrap past offset FFFFh.
uint8_t FarPeekByte(uint16_t segment, uint16_t offset);
uint16_t FarPeekWord(uint16_t segment, uint16_t offset);
void FarPokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value);
void FarRead(uint16_t segment, uint16_t offset, void* into, uint16_t count);
void FarWrite(uint16_t segment, uint16_t offset, const void* from, uint16_t count);

// Room for a long list outside the program's image, addressed by byte from 0,
// held until given back. The PC takes the largest free DOS memory block
// (INT 21h AH=48h) and gives it back with AH=49h. The simulated PC takes the
// same block from its memory chain, so that DOS sees the memory in use, but
// keeps the bytes in host memory, where the list is bounded only by the host.
// The room's size in bytes, 0 when DOS has no block to give; a second call
// while it is held answers the same room.
uint32_t MachineTakeListRoom();
// Nothing when no room is held: safe on every way to the end.
void MachineGiveListRoomBack();
void MachineReadListRoom(uint32_t at, void* into, uint16_t count);
void MachineWriteListRoom(uint32_t at, const void* from, uint16_t count);

// Where a program object lies for DOS (a DS:DX pair). The object must stay
// where it is for as long as DOS may read or write it; `length` bytes of it
// are reachable through the returned address.
FarAddress NearToFar(const void* object, uint16_t length);

// The program's identity.
uint16_t DataSegment();
uint16_t ProgramSegmentPrefix();
// Paragraphs from the PSP to the end of what the program needs in memory
// (code, data, stack): the floor for shrinking its memory block.
uint16_t ProgramMinimumParagraphs();

// The longest current directory the machine's DOS keeps for drive `drive`
// (0-based), "X:\" included: on a PC DOS keeps 64 characters after it; a
// host directory mounted on the simulated PC is as deep as the host allows.
uint16_t MachineDirectoryPathLimit(uint8_t drive);

// I/O ports: the timer chip (40h-43h), speaker gate (61h), PIC (20h), keyboard (60h) and its controller (64h).
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

void DisableInterrupts();
void EnableInterrupts();

// Interrupt handlers written in C++. The handler gets the interrupted
// registers; what it leaves in the frame is what the interrupted code gets back
// (flags included). It returns HANDLER_CHAIN to pass the interrupt on to the
// vector that was there before (with the frame's registers), or HANDLER_DONE
// to return to the interrupted code. Handlers run on the program's own data
// segment and stack, with interrupts off.
constexpr bool HANDLER_DONE = false;
constexpr bool HANDLER_CHAIN = true;
using InterruptHandler = bool (*)(MachineRegisters& frame);

// Installs `handler` on `vector`, keeping the old vector to chain to and to
// give back. One handler per vector; hooking a hooked vector replaces the handler.
void HookInterrupt(uint8_t vector, InterruptHandler handler);
// Gives the vector back as it was before HookInterrupt. Does nothing when not hooked.
void UnhookInterrupt(uint8_t vector);

// The numeric coprocessor's state (FSAVE layout, 108 bytes); nothing without one.
constexpr uint16_t COPROCESSOR_STATE_BYTES = 108;
void MachineSaveCoprocessor(uint8_t* area);
void MachineRestoreCoprocessor(const uint8_t* area);
