// The real PC under the services: far memory through FS, and ports.
// MachineCallInterrupt and the interrupt hooks are in interrupts.S, the far
// block copies in memory_functions.S.
#include "platform/machine.h"

#define KV_HANDLER_SAFE __attribute__((target("general-regs-only")))

extern "C" {
// Start-up values of start.S and the linker script.
extern uint16_t pc_psp_segment;
extern char __program_paragraphs[];
// The list room's first paragraph (0: none held), for the copies of
// memory_functions.S.
uint16_t pc_list_room_segment = 0;
}

namespace {

uint16_t CodeOffset(const void* symbol) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(symbol));
}

}  // namespace

KV_HANDLER_SAFE uint8_t FarPeekByte(uint16_t segment, uint16_t offset) {
    uint8_t value = 0;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(uint32_t{offset}) : "memory");
    return value;
}

KV_HANDLER_SAFE uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
    uint16_t value = 0;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "r"(uint32_t{offset}) : "memory");
    return value;
}

KV_HANDLER_SAFE void FarPokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)" ::"r"(segment), "r"(uint32_t{offset}), "q"(value) : "memory");
}

KV_HANDLER_SAFE void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)" ::"r"(segment), "r"(uint32_t{offset}), "r"(value) : "memory");
}

KV_HANDLER_SAFE uint16_t DataSegment() {
    uint16_t segment = 0;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

// A FarAddress comes back in one 32-bit register, the segment in its low half.
KV_HANDLER_SAFE FarAddress NearToFar(const void* object, uint16_t length) {
    (void)length;
    uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)) << 16;
    asm("movw %%ds, %w0" : "+r"(address));
    FarAddress at;
    __builtin_memcpy(&at, &address, sizeof at);
    return at;
}

uint16_t ProgramSegmentPrefix() { return pc_psp_segment; }

uint16_t MachineDirectoryPathLimit(uint8_t drive) { return 67; }

// The linker script counts the paragraphs of PSP, code, data and stack as if
// the data segment followed the code at once, which is how DOS loads it.
uint16_t ProgramMinimumParagraphs() { return CodeOffset(__program_paragraphs); }

KV_HANDLER_SAFE uint8_t PortIn(uint16_t port) {
    uint8_t value = 0;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

KV_HANDLER_SAFE void PortOut(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" ::"a"(value), "Nd"(port)); }

KV_HANDLER_SAFE void DisableInterrupts() { asm volatile("cli" ::: "memory"); }

KV_HANDLER_SAFE void EnableInterrupts() { asm volatile("sti" ::: "memory"); }

namespace {

uint16_t listRoomParagraphs = 0;

}  // namespace

// Asking for FFFFh paragraphs (more than real mode has) always fails and
// answers the largest free block in BX, which is then taken whole.
uint32_t MachineTakeListRoom() {
    if (pc_list_room_segment == 0) {
        MachineRegisters regs{.ax = DOS_ALLOCATE_MEMORY << 8, .bx = 0xFFFF};
        MachineCallInterrupt(DOS_INTERRUPT, regs);
        regs.ax = DOS_ALLOCATE_MEMORY << 8;
        MachineCallInterrupt(DOS_INTERRUPT, regs);
        if (regs.flags & CARRY_FLAG) return 0;
        pc_list_room_segment = regs.ax;
        listRoomParagraphs = regs.bx;
    }
    return static_cast<uint32_t>(listRoomParagraphs) * 16;
}

void MachineGiveListRoomBack() {
    if (pc_list_room_segment == 0) return;
    MachineRegisters regs{.ax = DOS_FREE_MEMORY << 8, .es = pc_list_room_segment};
    MachineCallInterrupt(DOS_INTERRUPT, regs);
    pc_list_room_segment = 0;
}
