// Console input and output of the simulated DOS, through the BIOS as DOS's
// CON device does it.
#include "platform/sim/sim_dos_console.h"

#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_memory.h"

namespace sim {

// Moves single characters between a program's registers and the BIOS video and keyboard services.
// Everything passes through two primitives, ConsoleOut for output and ConsoleKey for keys, which
// call the BIOS with register sets of their own, so the caller's registers change only where a
// function sets AL or the zero flag. ConsoleKey answers a peek at an empty buffer with FFFFh, and
// the functions that must not wait peek before they read.
void ConsoleOut(uint8_t c) {
    MachineRegisters r;
    r.ax = static_cast<uint16_t>(0x0E00 | c);
    r.bx = 0x0007;
    CallVector(VIDEO_SERVICE, r);
}

uint16_t ConsoleKey(uint8_t function) {
    // While DOS waits for a key it lets resident programs run (int 28h).
    // DOSBox's DOS reads with INT 16h AH=00h at once, and no INT 28h.
    while (function == KEYBOARD_READ && dos.idleCalls) {
        MachineRegisters status;
        status.ax = KEYBOARD_PEEK << 8;
        status.flags = INTERRUPT_FLAG;
        CallVector(KEYBOARD_SERVICE, status);
        // A clear zero flag means a key is ready, so the read below returns without waiting.
        if (!(status.flags & ZERO_FLAG)) break;
        MachineRegisters idle;
        idle.flags = INTERRUPT_FLAG;
        CallVector(DOS_IDLE_INTERRUPT, idle);
    }
    MachineRegisters r;
    r.ax = static_cast<uint16_t>(function << 8);
    r.flags = INTERRUPT_FLAG;
    CallVector(KEYBOARD_SERVICE, r);
    if (function == KEYBOARD_PEEK) return (r.flags & ZERO_FLAG) ? 0xFFFF : r.ax;
    return r.ax;
}

void ReadKeyEchoed(MachineRegisters& regs) {
    uint16_t k = ConsoleKey(KEYBOARD_READ);
    ConsoleOut(static_cast<uint8_t>(k));
    SetAl(regs, static_cast<uint8_t>(k));
}

void WriteCharacter(MachineRegisters& regs) {
    ConsoleOut(Dl(regs));
    SetAl(regs, Dl(regs));
}

void DirectConsole(MachineRegisters& regs) {
    // DL = FFh asks for input, so this call cannot print character FFh.
    if (Dl(regs) != 0xFF) {
        ConsoleOut(Dl(regs));
        return;
    }
    if (ConsoleKey(KEYBOARD_PEEK) == 0xFFFF) {
        regs.flags = static_cast<uint16_t>(regs.flags | ZERO_FLAG);
        SetAl(regs, 0);
        return;
    }
    uint16_t k = ConsoleKey(KEYBOARD_READ);
    regs.flags = static_cast<uint16_t>(regs.flags & ~ZERO_FLAG);
    SetAl(regs, static_cast<uint8_t>(k));
}

void ReadKey(MachineRegisters& regs) { SetAl(regs, static_cast<uint8_t>(ConsoleKey(KEYBOARD_READ))); }

void WriteDollarText(MachineRegisters& regs) {
    // The bound ends the loop when no '$' turns up, and the offset wraps within the segment.
    for (uint16_t i = 0; i < 0xFFFF; ++i) {
        uint8_t c = ReadByteSeen(regs.ds, static_cast<uint16_t>(regs.dx + i));
        if (c == '$') break;
        ConsoleOut(c);
    }
    SetAl(regs, '$');
}

void KeyStatus(MachineRegisters& regs) { SetAl(regs, ConsoleKey(KEYBOARD_PEEK) == 0xFFFF ? 0x00 : 0xFF); }

// Each peek leaves its key in the buffer, so a read must follow to remove it.
void FlushKeys() {
    while (ConsoleKey(KEYBOARD_PEEK) != 0xFFFF) ConsoleKey(KEYBOARD_READ);
}

}  // namespace sim

void SimSetDosIdleCalls(bool on) { sim::dos.idleCalls = on; }
