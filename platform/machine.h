// The machine under the services: the one seam between the real PC (platform/pc)
// and the simulated PC of the host build (platform/sim). Everything above this
// header is the same code on both machines.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/dos_bios.h"
#include "platform/resident_vectors.h"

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
// interrupts off on entry); every register and the flags come back in regs.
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

// Residency. The program's image is everything of it above the small resident
// kernel that stays in memory while it sleeps; the kernel exchanges the image
// with whatever occupies its memory at a wake-up, through the swap storage of
// the plan, and back at the next sleep.
struct ResidentPlan {
    uint8_t hotKeyScan = 0xFF;      // HOT_KEY_SHIFTS_ALONE: the shift combination alone
    uint8_t hotKeyCompared = 0;     // shift bits compared (either Shift counts as both)
    uint8_t hotKeyRequired = 0;     // ... and the values they must have
    uint16_t emsHandle = 0;         // with emsPages > 0: the image goes to these pages
    uint16_t emsPages = 0;
    const char* swapFilePath = nullptr;  // else this hidden file, twice the image
    // Vector tables as memory holds them (offset in the low word, segment in
    // the high word), 256 entries each. The kernel exchanges them with the one
    // in memory at every wake-up and sleep: the program's own, first filled
    // once the kernel has hooked its vectors, is in force while it is awake;
    // the interrupted program's is kept meanwhile.
    uint32_t* ownVectors = nullptr;
    uint32_t* interruptedVectors = nullptr;
};

// The hot-key rule, as the kernel applies it while the program sleeps (the
// pc kernel spells it in assembly): the make code must be the plan's scan
// code, unless that is FFh, and the shift flags at 0040:0017 without Insert,
// either Shift counting as both, must hold the required values in the
// compared bits.
inline uint8_t EitherShiftAsBoth(uint8_t shiftBits) {
    constexpr uint8_t BOTH = SHIFT_RIGHT | SHIFT_LEFT;
    return (shiftBits & BOTH) ? static_cast<uint8_t>(shiftBits | BOTH) : shiftBits;
}
inline bool HotKeyFires(const ResidentPlan& plan, uint8_t shiftFlags, uint8_t scanCode) {
    if (plan.hotKeyScan != HOT_KEY_SHIFTS_ALONE && scanCode != plan.hotKeyScan) return false;
    uint8_t state = static_cast<uint8_t>(EitherShiftAsBoth(static_cast<uint8_t>(shiftFlags & ~INSERT_ON)) & plan.hotKeyCompared);
    return state == plan.hotKeyRequired;
}

// The kernel's installation check on the multiplex interrupt 2Fh (see
// platform/resident_vectors.h).
constexpr uint16_t RESIDENT_INSTALLATION_CHECK = KERNEL_MULTIPLEX_ID << 8;
constexpr uint16_t RESIDENT_SIGNATURE = KERNEL_SIGNATURE;

// Where the kernel will stay, settled before the image is sized: an upper
// memory block of its own when DOS has one for it (then no conventional
// memory stays in use while the program sleeps), else the start of the
// program's memory. The block is held from here; given back when the program
// ends before its first sleep (nothing when none is held).
void MachineTakeKernelBlock();
void MachineGiveKernelBlockBack();
// Paragraphs of the image that the kernel swaps: from the end of the kernel,
// or with the kernel in upper memory from the PSP, to the end of what the
// program needs.
uint16_t ProgramImageParagraphs();
// The first call makes the program resident and returns at the first wake-up;
// every later call returns to the interrupted program and comes back at the
// next wake-up. The plan is taken at the first call. True at a wake-up; false
// when the first call could not move the image out: the kernel's vectors are
// back and the swap storage is released, nothing stays resident.
bool MachineSleep(const ResidentPlan& plan);
// True when every vector the kernel hooked still leads to the kernel in this
// vector table (nobody hooked them after us).
bool MachineKernelOwnsVectors(const uint32_t* vectors);
// The end while resident: the interrupted program's memory is put back, the
// swap storage released, and control returns to the interrupted program. With
// `unhook` the kernel's vectors are given back and all its memory freed;
// without, the kernel stays as an inert link in the chains that others hooked
// on top of it.
[[noreturn]] void MachineRemoveResident(bool unhook);

// The numeric coprocessor's state (FSAVE layout, 108 bytes); nothing without one.
constexpr uint16_t COPROCESSOR_STATE_BYTES = 108;
void MachineSaveCoprocessor(uint8_t* area);
void MachineRestoreCoprocessor(const uint8_t* area);
