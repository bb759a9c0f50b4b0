// A DOS program of its own for the pc machine layer: output through INT 21h,
// far memory, interrupt calls, hooked vectors (done, chain, nested, on a
// foreign stack), the timer chain, 64-bit division and x87 arithmetic.
// Prints one line per case and a final count.
#include <stdint.h>
#include <string.h>

#include "lifecycle/program.h"
#include "platform/machine.h"

extern "C" char __interrupt_stack_bottom[], __interrupt_stack_top[], __stack_bottom[], __stack_top[];

namespace {

int16_t failures = 0;
int16_t passes = 0;

void Write(const char* text) {
    MachineRegisters r;
    FarAddress at = NearToFar(text, static_cast<uint16_t>(strlen(text)));
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = static_cast<uint16_t>(strlen(text));
    r.dx = at.offset;
    r.ds = at.segment;
    MachineCallInterrupt(0x21, r);
}

void WriteNumber(uint32_t value) {
    char digits[12] = {};
    int at = 11;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Write(digits + at);
}

void Check(const char* name, bool good) {
    Write(good ? "ok   " : "FAIL ");
    Write(name);
    Write("\r\n");
    if (good) ++passes;
    else ++failures;
}

uint16_t Address(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

bool OnInterruptStack(const void* p) {
    return Address(p) >= Address(__interrupt_stack_bottom) && Address(p) < Address(__interrupt_stack_top);
}
bool OnProgramStack(const void* p) {
    return Address(p) >= Address(__stack_bottom) && Address(p) < Address(__stack_top);
}

// Vector 60h: doubles AX, hands back BX+CX in DX, sets carry, and notes where its frame was.
volatile uint16_t frameAt60 = 0;
bool Handler60(MachineRegisters& frame) {
    frameAt60 = Address(&frame);
    frame.dx = static_cast<uint16_t>(frame.bx + frame.cx);
    frame.ax = static_cast<uint16_t>(frame.ax * 2);
    frame.flags |= CARRY_FLAG;
    return HANDLER_DONE;
}

bool Handler62(MachineRegisters& frame) {
    frame.bx = 0x62;
    return HANDLER_DONE;
}

bool Handler61(MachineRegisters& frame) {
    frame.cx = 0x61;
    frame.si = 0x1234;
    return HANDLER_CHAIN;
}

volatile uint16_t timerTicks = 0;
bool TimerHandler(MachineRegisters&) {
    timerTicks = static_cast<uint16_t>(timerTicks + 1);
    return HANDLER_CHAIN;
}

// Runs INT 60h with SS:SP in a segment that is not the program's, as a
// handler entered inside DOS or the BIOS would be.
uint16_t IntOnForeignStack(uint16_t ax) {
    uint32_t foreign = static_cast<uint16_t>(DataSegment() + 0x1000);
    uint32_t result = ax;
    asm volatile(
        "movw %%ss, %%si\n\t"
        "movl %%esp, %%edi\n\t"
        "cli\n\t"
        "movw %%dx, %%ss\n\t"
        "movl $0x0800, %%esp\n\t"
        "movw $3, %%bx\n\t"
        "movw $4, %%cx\n\t"
        "int $0x60\n\t"
        "movw %%si, %%ss\n\t"
        "movl %%edi, %%esp\n\t"
        "sti"
        : "+a"(result), "+d"(foreign)
        :
        : "ebx", "ecx", "esi", "edi", "memory", "cc");
    return static_cast<uint16_t>(result);
}

// Vector 63h: from inside a handler running on the interrupt stack, a second
// foreign-stack interrupt must land below the first frame.
volatile uint16_t outerFrame = 0;
bool Handler63(MachineRegisters& frame) {
    outerFrame = Address(&frame);
    frame.ax = IntOnForeignStack(7);
    return HANDLER_DONE;
}

uint16_t IntOnForeignStack63() {
    uint32_t foreign = static_cast<uint16_t>(DataSegment() + 0x1100);
    uint32_t result = 0;
    asm volatile(
        "movw %%ss, %%si\n\t"
        "movl %%esp, %%edi\n\t"
        "cli\n\t"
        "movw %%dx, %%ss\n\t"
        "movl $0x0800, %%esp\n\t"
        "int $0x63\n\t"
        "movw %%si, %%ss\n\t"
        "movl %%edi, %%esp\n\t"
        "sti"
        : "+a"(result), "+d"(foreign)
        :
        : "ebx", "ecx", "esi", "edi", "memory", "cc");
    return static_cast<uint16_t>(result);
}

struct Counter {
    int value = 0;
    Counter() { value = 42; }
};
Counter constructed;

volatile double half = 0.5;
volatile long double third = 1.0L / 3.0L;
volatile uint64_t big = 0x0123456789ABCDEFull;
volatile int64_t negative = -1000000000007ll;

}  // namespace

void RunProgram() {
    Write("KVSMOKE\r\n");
    Check("static constructor ran", constructed.value == 42);
    Check("DS is SS and ES", [] {
        uint16_t ss = 0, es = 0;
        asm("movw %%ss, %0\n\tmovw %%es, %1" : "=r"(ss), "=r"(es));
        return ss == DataSegment() && es == DataSegment();
    }());
    Check("PSP has INT 20h", FarPeekWord(ProgramSegmentPrefix(), 0) == 0x20CD);
    if (failures != 0) {  // entered again through a stray jump to CS:0
        MachineRegisters end;
        end.ax = 0x4C02;
        MachineCallInterrupt(0x21, end);
    }
    Check("minimum paragraphs cover the data segment",
          ProgramMinimumParagraphs() >= DataSegment() - ProgramSegmentPrefix() + Address(__stack_top) / 16);

    FarPokeWord(0xB800, 0, 0x1F41);
    FarPokeByte(0xB800, 2, 'B');
    Check("far poke and peek", FarPeekWord(0xB800, 0) == 0x1F41 && FarPeekByte(0xB800, 2) == 'B');
    uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    uint8_t back[6] = {};
    FarWrite(0xB800, 160, block, 6);
    FarRead(0xB800, 160, back, 6);
    Check("far block write and read", memcmp(block, back, 6) == 0);
    FarAddress near = NearToFar(block, 6);
    Check("NearToFar gives DS:offset", near.segment == DataSegment() && FarPeekByte(near.segment, near.offset + 2) == 3);

    MachineRegisters r;
    r.ax = 0x3000;
    MachineCallInterrupt(0x21, r);
    Check("DOS version 5", (r.ax & 0xFF) == 5);

    HookInterrupt(0x60, Handler60);
    r = MachineRegisters{};
    r.ax = 21;
    r.bx = 100;
    r.cx = 23;
    MachineCallInterrupt(0x60, r);
    Check("hooked 60h: registers in and out", r.ax == 42 && r.dx == 123 && r.bx == 100 && (r.flags & CARRY_FLAG) != 0);
    Check("hooked 60h: frame on the program stack", OnProgramStack(reinterpret_cast<void*>(uintptr_t{frameAt60})));
    uint16_t viaInt = IntOnForeignStack(5);
    Check("foreign stack: result", viaInt == 10);
    Check("foreign stack: frame on the interrupt stack", OnInterruptStack(reinterpret_cast<void*>(uintptr_t{frameAt60})));

    HookInterrupt(0x63, Handler63);
    uint16_t nested = IntOnForeignStack63();
    Check("nested foreign stack: result", nested == 14);
    Check("nested foreign stack: inner frame below outer",
          OnInterruptStack(reinterpret_cast<void*>(uintptr_t{outerFrame})) &&
              OnInterruptStack(reinterpret_cast<void*>(uintptr_t{frameAt60})) && frameAt60 < outerFrame);
    UnhookInterrupt(0x63);

    HookInterrupt(0x62, Handler62);
    FarPokeWord(0, 0x61 * 4, FarPeekWord(0, 0x62 * 4));
    FarPokeWord(0, 0x61 * 4 + 2, FarPeekWord(0, 0x62 * 4 + 2));
    HookInterrupt(0x61, Handler61);
    r = MachineRegisters{};
    MachineCallInterrupt(0x61, r);
    Check("chain to the previous vector", r.cx == 0x61 && r.bx == 0x62 && r.si == 0x1234);
    UnhookInterrupt(0x61);
    Check("unhook puts the vector back", FarPeekWord(0, 0x61 * 4) == FarPeekWord(0, 0x62 * 4));
    FarPokeWord(0, 0x61 * 4, 0);
    FarPokeWord(0, 0x61 * 4 + 2, 0);
    r = MachineRegisters{};
    r.ax = 0x7777;
    MachineCallInterrupt(0x61, r);
    Check("vector 0:0 not called", r.ax == 0x7777);
    UnhookInterrupt(0x62);
    UnhookInterrupt(0x60);

    HookInterrupt(0x08, TimerHandler);
    uint16_t start = FarPeekWord(0x40, 0x6C);
    while (static_cast<uint16_t>(FarPeekWord(0x40, 0x6C) - start) < 4) {
    }
    UnhookInterrupt(0x08);
    Check("timer hook chains (BIOS tick still counts)", timerTicks >= 3);

    Check("64-bit unsigned division", big / 1000000007ull == 81985528u && big % 1000000007ull == 642588199u);
    Check("64-bit division by a 33-bit divisor", big / 0x100000003ull == 19088743u && big % 0x100000003ull == 2252471738u);
    Check("64-bit signed division", negative / 7 == -142857142858ll && negative % 7 == -1);

    double d = half * 7.0;
    int truncated = static_cast<int>(d);
    Check("double to int", truncated == 3);
    long double x = third * 3.0L;
    Check("long double", x > 0.999999L && x < 1.000001L);
    Check("double to unsigned 64", static_cast<uint64_t>(d * 1e12) == 3500000000000ull);
    Check("unsigned 64 to double", static_cast<double>(big) > 8.1e16 && static_cast<double>(big) < 8.2e16);

    WriteNumber(static_cast<uint32_t>(passes));
    Write(" passed, ");
    WriteNumber(static_cast<uint32_t>(failures));
    Write(" failed\r\n");
    MachineRegisters end;
    end.ax = static_cast<uint16_t>(0x4C00 | (failures != 0 ? 1 : 0));
    MachineCallInterrupt(0x21, end);
    for (;;) {
    }
}
