// The BIOS of the simulated PC: data area, video (int 10h), keyboard service
// (int 16h) and keyboard hardware (int 9), the timer tick (int 8), and the
// key script that plays the user's keystrokes.
#include <string.h>

#include <algorithm>

#include "platform/sim/sim_internal.h"

namespace sim {

namespace {

uint32_t clockTicks = 0;  // monotonic; the BIOS count is this modulo one day
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

uint16_t Bda(uint16_t offset) { return Word(BDA_SEGMENT, offset); }
uint8_t BdaByte(uint16_t offset) { return Byte(BDA_SEGMENT, offset); }
void SetBda(uint16_t offset, uint16_t value) { SetWord(BDA_SEGMENT, offset, value); }
void SetBdaByte(uint16_t offset, uint8_t value) { SetByte(BDA_SEGMENT, offset, value); }

void WriteBdaTicks() {
    uint32_t day = clockTicks % TICKS_PER_DAY;
    SetBda(0x6C, static_cast<uint16_t>(day));
    SetBda(0x6E, static_cast<uint16_t>(day >> 16));
}

// ----- keyboard buffer at 0040:001E

bool BufferEmpty() { return Bda(0x1A) == Bda(0x1C); }

uint16_t BufferPeek() { return Word(BDA_SEGMENT, Bda(0x1A)); }

uint16_t NextSlot(uint16_t slot) {
    slot = static_cast<uint16_t>(slot + 2);
    return slot >= Bda(0x82) ? Bda(0x80) : slot;
}

uint16_t BufferPop() {
    uint16_t head = Bda(0x1A);
    uint16_t word = Word(BDA_SEGMENT, head);
    SetBda(0x1A, NextSlot(head));
    return word;
}

bool BufferPush(uint16_t word) {
    uint16_t tail = Bda(0x1C);
    uint16_t next = NextSlot(tail);
    if (next == Bda(0x1A)) return false;  // full: the key is lost
    SetWord(BDA_SEGMENT, tail, word);
    SetBda(0x1C, next);
    return true;
}

// ----- scan code translation (US layout)

const char* const NORMAL_ROW = "\0\x1b" "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
const char* const SHIFT_ROW = "\0\x1b" "!@#$%^&*()_+\b\0QWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";
constexpr uint8_t ROW_KEYS = 0x3A;

bool IsLetter(uint8_t key) {
    return (key >= 0x10 && key <= 0x19) || (key >= 0x1E && key <= 0x26) || (key >= 0x2C && key <= 0x32);
}

struct Translated {
    bool store = false;
    uint8_t ascii = 0;
    uint8_t scan = 0;
};

Translated Key(uint8_t ascii, uint8_t scan) { return Translated{true, ascii, scan}; }

uint8_t CtrlCursorCode(uint8_t key) {
    switch (key) {
    case 0x47: return 0x77;
    case 0x48: return 0x8D;
    case 0x49: return 0x84;
    case 0x4B: return 0x73;
    case 0x4D: return 0x74;
    case 0x4F: return 0x75;
    case 0x50: return 0x91;
    case 0x51: return 0x76;
    case 0x52: return 0x92;
    case 0x53: return 0x93;
    default: return 0;
    }
}

Translated Translate(uint8_t key, bool grey) {
    State& s = S();
    bool shift = s.leftShift || s.rightShift;
    bool ctrl = s.leftCtrl || s.rightCtrl;
    bool alt = s.leftAlt || s.rightAlt;
    uint8_t flags = BdaByte(0x17);
    bool caps = (flags & 0x40) != 0;
    bool num = (flags & 0x20) != 0;
    bool cursorKey = key >= 0x47 && key <= 0x53 && key != 0x4A && key != 0x4E && key != 0x4C;

    if (grey) {
        if (key == 0x1C) return alt ? Key(0, 0xA6) : Key(ctrl ? 0x0A : 0x0D, 0xE0);
        if (key == 0x35) return alt ? Key(0, 0xA4) : ctrl ? Key(0, 0x95) : Key('/', 0xE0);
        if (cursorKey) {
            if (alt) return Key(0, static_cast<uint8_t>(key + 0x50));
            if (ctrl) return Key(0xE0, CtrlCursorCode(key));
            return Key(0xE0, key);
        }
        return Translated{};
    }
    if (key >= 0x3B && key <= 0x44) {
        uint8_t add = alt ? 0x2D : ctrl ? 0x23 : shift ? 0x19 : 0;
        return Key(0, static_cast<uint8_t>(key + add));
    }
    if (key == 0x57 || key == 0x58) {
        uint8_t base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
        return Key(0, static_cast<uint8_t>(base + (key - 0x57)));
    }
    if (key >= 0x47 && key <= 0x53) {  // keypad
        if (key == 0x4A) return Key('-', key);
        if (key == 0x4E) return Key('+', key);
        if (alt) return Translated{};
        if (ctrl) return CtrlCursorCode(key) ? Key(0, CtrlCursorCode(key)) : Translated{};
        if (num != shift) {
            static const char digits[] = "789-456+1230.";
            return Key(static_cast<uint8_t>(digits[key - 0x47]), key);
        }
        return key == 0x4C ? Translated{} : Key(0, key);
    }
    if (key >= ROW_KEYS) return Translated{};
    if (alt) {
        if (key >= 0x02 && key <= 0x0D) return Key(0, static_cast<uint8_t>(key + 0x76));
        if (key == 0x0F) return Key(0, 0xA5);
        if (key == 0x39) return Key(' ', key);
        return Key(0, key);
    }
    if (ctrl) {
        if (IsLetter(key)) return Key(static_cast<uint8_t>(NORMAL_ROW[key] - 'a' + 1), key);
        switch (key) {
        case 0x01: return Key(0x1B, key);
        case 0x03: return Key(0, key);
        case 0x07: return Key(0x1E, key);
        case 0x0C: return Key(0x1F, key);
        case 0x0E: return Key(0x7F, key);
        case 0x0F: return Key(0, 0x94);
        case 0x1A: return Key(0x1B, key);
        case 0x1B: return Key(0x1D, key);
        case 0x1C: return Key(0x0A, key);
        case 0x2B: return Key(0x1C, key);
        case 0x39: return Key(' ', key);
        default: return Translated{};
        }
    }
    uint8_t c = static_cast<uint8_t>(shift ? SHIFT_ROW[key] : NORMAL_ROW[key]);
    if (key == 0x0F && shift) return Key(0, 0x0F);
    if (IsLetter(key) && caps) c = static_cast<uint8_t>(shift ? NORMAL_ROW[key] : SHIFT_ROW[key]);
    if (c == 0) return Translated{};
    return Key(c, key);
}

void UpdateShiftBytes() {
    State& s = S();
    uint8_t flags = static_cast<uint8_t>(BdaByte(0x17) & 0xF0);
    if (s.rightShift) flags |= 0x01;
    if (s.leftShift) flags |= 0x02;
    if (s.leftCtrl || s.rightCtrl) flags |= 0x04;
    if (s.leftAlt || s.rightAlt) flags |= 0x08;
    SetBdaByte(0x17, flags);
    uint8_t held = static_cast<uint8_t>(BdaByte(0x18) & 0xFC);
    if (s.leftCtrl) held |= 0x01;
    if (s.leftAlt) held |= 0x02;
    SetBdaByte(0x18, held);
    uint8_t k3 = static_cast<uint8_t>(BdaByte(0x96) & ~0x0C);
    if (s.rightCtrl) k3 |= 0x04;
    if (s.rightAlt) k3 |= 0x08;
    SetBdaByte(0x96, k3);
}

void ToggleLock(uint8_t toggleBit, uint8_t heldBit, bool release) {
    uint8_t held = BdaByte(0x18);
    if (release) {
        SetBdaByte(0x18, static_cast<uint8_t>(held & ~heldBit));
        return;
    }
    if (held & heldBit) return;  // typematic repeat does not toggle
    SetBdaByte(0x18, static_cast<uint8_t>(held | heldBit));
    SetBdaByte(0x17, static_cast<uint8_t>(BdaByte(0x17) ^ toggleBit));
}

// Classic int 16h functions report grey keys as the old keyboard did and
// drop keys that only the enhanced functions know.
bool ClassicWord(uint16_t word, uint16_t& out) {
    uint8_t ascii = static_cast<uint8_t>(word);
    uint8_t scan = static_cast<uint8_t>(word >> 8);
    if (scan == 0xE0) {
        scan = (ascii == 0x0D || ascii == 0x0A) ? 0x1C : 0x35;
    } else if (ascii == 0xE0 && scan != 0) {
        ascii = 0;
    }
    if ((ascii == 0 || ascii == 0xE0) && scan >= 0x85) return false;
    out = static_cast<uint16_t>(ascii | (scan << 8));
    return true;
}

// ----- video helpers

uint8_t Columns() {
    uint8_t c = BdaByte(0x4A);
    return c ? c : 80;
}
uint8_t Rows() { return static_cast<uint8_t>(BdaByte(0x84) + 1); }

uint16_t CellOffset(uint8_t page, uint8_t row, uint8_t column) {
    return static_cast<uint16_t>(page * Bda(0x4C) + (row * Columns() + column) * 2);
}

void ScrollWindow(bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right) {
    uint8_t columns = Columns();
    uint8_t rows = Rows();
    if (right >= columns) right = static_cast<uint8_t>(columns - 1);
    if (bottom >= rows) bottom = static_cast<uint8_t>(rows - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = static_cast<uint8_t>(height);
    uint16_t seg = FrameSegment();
    uint8_t page = BdaByte(0x62);
    for (int i = 0; i < height; ++i) {
        int row = up ? top + i : bottom - i;
        int from = up ? row + lines : row - lines;
        for (int col = left; col <= right; ++col) {
            uint16_t to = CellOffset(page, static_cast<uint8_t>(row), static_cast<uint8_t>(col));
            if (i + lines < height) {
                uint16_t src = CellOffset(page, static_cast<uint8_t>(from), static_cast<uint8_t>(col));
                SetWord(seg, to, Word(seg, src));
            } else {
                SetWord(seg, to, static_cast<uint16_t>(0x20 | (attribute << 8)));
            }
        }
    }
}

void Teletype(uint8_t c) {
    uint8_t page = BdaByte(0x62);
    uint16_t pos = Bda(static_cast<uint16_t>(0x50 + page * 2));
    uint8_t row = static_cast<uint8_t>(pos >> 8);
    uint8_t col = static_cast<uint8_t>(pos);
    switch (c) {
    case 0x07: break;
    case 0x08: if (col) --col; break;
    case 0x0D: col = 0; break;
    case 0x0A: ++row; break;
    default: {
        uint16_t off = CellOffset(page, row, col);
        SetByte(FrameSegment(), off, c);
        ++col;
        if (col >= Columns()) {
            col = 0;
            ++row;
        }
    }
    }
    if (row >= Rows()) {
        uint8_t attr = Byte(FrameSegment(), static_cast<uint16_t>(CellOffset(page, static_cast<uint8_t>(Rows() - 1), 0) + 1));
        ScrollWindow(true, 1, attr, 0, 0, static_cast<uint8_t>(Rows() - 1), static_cast<uint8_t>(Columns() - 1));
        row = static_cast<uint8_t>(Rows() - 1);
    }
    SetBda(static_cast<uint16_t>(0x50 + page * 2), static_cast<uint16_t>((row << 8) | col));
}

// Runs `poll` with the interrupt flag of the interrupted code (the BIOS
// enables interrupts while it waits).
void PollAsCaller(const MachineRegisters& regs) {
    bool saved = InterruptsOn();
    S().interruptsOn = (regs.flags & INTERRUPT_FLAG) != 0;
    try {
        AdvanceTickFromPoll();
    } catch (...) {
        S().interruptsOn = saved;
        throw;
    }
    S().interruptsOn = saved;
}

void FireDueWithCaller(const MachineRegisters& regs) {
    bool saved = InterruptsOn();
    S().interruptsOn = (regs.flags & INTERRUPT_FLAG) != 0;
    FireDueKeyEvents();
    S().interruptsOn = saved;
}

void SetZero(MachineRegisters& regs, bool zero) {
    regs.flags = static_cast<uint16_t>(zero ? (regs.flags | ZERO_FLAG) : (regs.flags & ~ZERO_FLAG));
}

}  // namespace

uint16_t FrameSegment() { return BdaByte(0x49) == 7 ? 0xB000 : 0xB800; }

void SetVideoModeInternal(uint8_t mode, bool clear) {
    State& s = S();
    s.monochrome = mode == 7;
    SetBdaByte(0x49, mode);
    SetBda(0x4A, (mode <= 1) ? 40 : 80);
    SetBda(0x4C, (mode <= 1) ? 0x0800 : 0x1000);
    SetBda(0x4E, 0);
    for (int p = 0; p < 8; ++p) SetBda(static_cast<uint16_t>(0x50 + 2 * p), 0);
    SetBda(0x60, mode == 7 ? 0x0B0C : 0x0607);
    SetBdaByte(0x62, 0);
    SetBda(0x63, mode == 7 ? 0x3B4 : 0x3D4);
    SetBdaByte(0x65, 0x29);
    SetBdaByte(0x84, 24);
    SetBda(0x85, 16);
    uint16_t equipment = static_cast<uint16_t>((Bda(0x10) & ~0x30) | (mode == 7 ? 0x30 : 0x20));
    SetBda(0x10, equipment);
    if (clear) {
        uint16_t seg = mode == 7 ? 0xB000 : 0xB800;
        uint32_t bytes = mode == 7 ? 0x1000 : 0x8000;
        for (uint32_t i = 0; i < bytes; i += 2) SetWord(seg, static_cast<uint16_t>(i), 0x0720);
    }
}

void SetRowsInternal(uint8_t rows) {
    SetBdaByte(0x84, static_cast<uint8_t>(rows - 1));
    SetBda(0x85, rows > 28 ? 8 : rows > 25 ? 14 : 16);
    SetBda(0x4C, static_cast<uint16_t>(((rows * Columns() * 2) + 0xFF) & ~0xFF));
}

void ResetBios() {
    State& s = S();
    clockTicks = 0;
    s.script.clear();
    s.lastScriptTick = 0;
    s.keyboardBytes.clear();
    s.leftShift = s.rightShift = s.leftCtrl = s.rightCtrl = s.leftAlt = s.rightAlt = false;
    s.prefixE0 = false;
    SetBda(0x10, 0x0026);
    SetBda(0x13, 640);
    SetBdaByte(0x17, 0);
    SetBdaByte(0x18, 0);
    SetBda(0x1A, 0x1E);
    SetBda(0x1C, 0x1E);
    SetBda(0x80, 0x1E);
    SetBda(0x82, 0x3E);
    SetBdaByte(0x96, s.enhancedKeyboard ? 0x10 : 0x00);
    SetBdaByte(0x97, 0);
    SetBdaByte(0x87, 0x60);
    SetBdaByte(0x88, 0x09);
    SetBdaByte(0x89, 0x11);
    WriteBdaTicks();
    SetVideoModeInternal(3, true);
    // "Minimal" BIOS identity bytes.
    SetByte(0xF000, 0xFFFE, 0xFC);
}

// ----- clock

static uint32_t& Clock() { return clockTicks; }

void BiosTimer(MachineRegisters& regs) {
    ++Clock();
    WriteBdaTicks();
    if (Clock() % TICKS_PER_DAY == 0) SetBdaByte(0x70, 1);
    MachineRegisters tick = regs;
    CallVector(0x1C, tick);
    PortOut(0x20, 0x20);
    FireDueKeyEvents();
}

void RaiseTimerTick() {
    State& s = S();
    ++s.pendingTicks;
    DeliverPendingHardware();
}

void DeliverPendingHardwareNow() {
    State& s = S();
    static int depth = 0;
    if (depth > 50) return;
    ++depth;
    try {
        while (s.interruptsOn) {
            if (s.pendingTicks > 0 && !s.timerInService) {
                --s.pendingTicks;
                s.timerInService = true;
                MachineRegisters regs;
                regs.flags = INTERRUPT_FLAG;
                CallVector(0x08, regs);
                s.timerInService = false;
                continue;
            }
            if (!s.keyboardBytes.empty() && !s.keyboardInService) {
                s.port60 = s.keyboardBytes.front();
                s.keyboardBytes.pop_front();
                s.keyboardInService = true;
                MachineRegisters regs;
                regs.flags = INTERRUPT_FLAG;
                CallVector(0x09, regs);
                s.keyboardInService = false;
                continue;
            }
            break;
        }
    } catch (...) {
        s.timerInService = false;
        s.keyboardInService = false;
        --depth;
        throw;
    }
    --depth;
}

void FireDueKeyEvents() {
    State& s = S();
    bool any = false;
    while (!s.script.empty() && s.script.front().atTick <= Clock()) {
        s.keyboardBytes.push_back(s.script.front().scanCode);
        s.script.pop_front();
        any = true;
    }
    if (any) {
        s.idleTicks = 0;
        s.idlePolls = 0;
    }
    DeliverPendingHardware();
}

static std::string HangMessage() {
    return "the program keeps waiting for the clock or a key, and the key script has nothing left (tick " +
           std::to_string(Clock()) + ")";
}

void NoteIdlePoll() {
    State& s = S();
    if (++s.idlePolls > s.hangLimitTicks) {
        s.idlePolls = 0;
        throw SimFailure("the program polls with interrupts disabled and the clock cannot move (tick " +
                         std::to_string(Clock()) + ")");
    }
}

static std::function<void()> idleHook;

void AdvanceTickFromPoll() {
    State& s = S();
    if (s.script.empty() && s.keyboardBytes.empty()) {
        if (idleHook) {
            idleHook();
            s.idleTicks = 0;
        } else if (++s.idleTicks > s.hangLimitTicks) {
            s.idleTicks = 0;
            throw SimFailure(HangMessage());
        }
    } else {
        s.idleTicks = 0;
    }
    if (!s.interruptsOn || s.timerInService) {
        NoteIdlePoll();
        return;
    }
    RaiseTimerTick();
}

// ----- int 9

void BiosKeyboardHardware(MachineRegisters& regs) {
    State& s = S();
    uint8_t code = s.port60;
    if (code == 0xE0 || code == 0xE1) {
        s.prefixE0 = true;
        SetBdaByte(0x96, static_cast<uint8_t>(BdaByte(0x96) | 0x02));
        PortOut(0x20, 0x20);
        return;
    }
    bool grey = s.prefixE0;
    s.prefixE0 = false;
    SetBdaByte(0x96, static_cast<uint8_t>(BdaByte(0x96) & ~0x02));
    bool release = (code & 0x80) != 0;
    uint8_t key = static_cast<uint8_t>(code & 0x7F);
    bool ctrl = s.leftCtrl || s.rightCtrl;
    switch (key) {
    case 0x2A: if (!grey) s.leftShift = !release; UpdateShiftBytes(); PortOut(0x20, 0x20); return;
    case 0x36: if (!grey) s.rightShift = !release; UpdateShiftBytes(); PortOut(0x20, 0x20); return;
    case 0x1D: (grey ? s.rightCtrl : s.leftCtrl) = !release; UpdateShiftBytes(); PortOut(0x20, 0x20); return;
    case 0x38: (grey ? s.rightAlt : s.leftAlt) = !release; UpdateShiftBytes(); PortOut(0x20, 0x20); return;
    case 0x3A: ToggleLock(0x40, 0x40, release); PortOut(0x20, 0x20); return;
    case 0x45:
        if (!grey && !ctrl) ToggleLock(0x20, 0x20, release);
        PortOut(0x20, 0x20);
        return;
    case 0x46:
        if (ctrl) {
            if (!release) {
                SetBdaByte(0x71, static_cast<uint8_t>(BdaByte(0x71) | 0x80));
                SetBda(0x1A, Bda(0x80));
                SetBda(0x1C, Bda(0x80));
                BufferPush(0x0000);
                PortOut(0x20, 0x20);
                MachineRegisters brk = regs;
                CallVector(0x1B, brk);
                return;
            }
            PortOut(0x20, 0x20);
            return;
        }
        ToggleLock(0x10, 0x10, release);
        PortOut(0x20, 0x20);
        return;
    default: break;
    }
    if (release) {
        if (key == 0x52) SetBdaByte(0x18, static_cast<uint8_t>(BdaByte(0x18) & ~0x80));
        PortOut(0x20, 0x20);
        return;
    }
    bool keypadLike = grey || !(BdaByte(0x17) & 0x20) || s.leftShift || s.rightShift;
    if (key == 0x52 && keypadLike && !(s.leftAlt || s.rightAlt) && !(BdaByte(0x18) & 0x80)) {
        SetBdaByte(0x18, static_cast<uint8_t>(BdaByte(0x18) | 0x80));
        SetBdaByte(0x17, static_cast<uint8_t>(BdaByte(0x17) ^ 0x80));
    }
    Translated t = Translate(key, grey);
    if (t.store) BufferPush(static_cast<uint16_t>(t.ascii | (t.scan << 8)));
    PortOut(0x20, 0x20);
}

void KeyboardEndOfInterrupt() { S().keyboardInService = false; }

// ----- int 16h

void BiosKeyboard(MachineRegisters& regs) {
    State& s = S();
    uint8_t ah = static_cast<uint8_t>(regs.ax >> 8);
    bool enhancedCall = ah == 0x10 || ah == 0x11 || ah == 0x12;
    if (enhancedCall && !s.enhancedKeyboard) return;
    switch (ah) {
    case 0x00:
    case 0x10:
        for (;;) {
            FireDueWithCaller(regs);
            while (!BufferEmpty()) {
                uint16_t word = BufferPop();
                if (ah == 0x10) {
                    regs.ax = word;
                    return;
                }
                uint16_t classic = 0;
                if (ClassicWord(word, classic)) {
                    regs.ax = classic;
                    return;
                }
            }
            PollAsCaller(regs);
        }
    case 0x01:
    case 0x11: {
        FireDueWithCaller(regs);
        for (int pass = 0; pass < 2; ++pass) {
            while (!BufferEmpty()) {
                uint16_t word = BufferPeek();
                if (ah == 0x11) {
                    regs.ax = word;
                    SetZero(regs, false);
                    return;
                }
                uint16_t classic = 0;
                if (ClassicWord(word, classic)) {
                    regs.ax = classic;
                    SetZero(regs, false);
                    return;
                }
                BufferPop();
            }
            if (pass == 0) PollAsCaller(regs);
        }
        SetZero(regs, true);
        return;
    }
    case 0x02:
        regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | BdaByte(0x17));
        return;
    case 0x05:
        regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | (BufferPush(regs.cx) ? 0 : 1));
        return;
    case 0x12: {
        uint8_t hi = static_cast<uint8_t>(BdaByte(0x18) & 0x73);
        if (s.rightCtrl) hi |= 0x04;
        if (s.rightAlt) hi |= 0x08;
        if (BdaByte(0x18) & 0x04) hi |= 0x80;
        regs.ax = static_cast<uint16_t>((hi << 8) | BdaByte(0x17));
        return;
    }
    default: return;
    }
}

// ----- int 10h

void BiosVideo(MachineRegisters& regs) {
    State& s = S();
    uint8_t ah = static_cast<uint8_t>(regs.ax >> 8);
    uint8_t al = static_cast<uint8_t>(regs.ax);
    uint8_t bh = static_cast<uint8_t>(regs.bx >> 8);
    uint8_t bl = static_cast<uint8_t>(regs.bx);
    switch (ah) {
    case 0x00:
        ++s.modeSets;
        SetVideoModeInternal(static_cast<uint8_t>(al & 0x7F), (al & 0x80) == 0);
        return;
    case 0x01:
        SetBda(0x60, regs.cx);
        return;
    case 0x02:
        SetBda(static_cast<uint16_t>(0x50 + (bh & 7) * 2), regs.dx);
        return;
    case 0x03:
        regs.dx = Bda(static_cast<uint16_t>(0x50 + (bh & 7) * 2));
        regs.cx = Bda(0x60);
        return;
    case 0x05:
        SetBdaByte(0x62, static_cast<uint8_t>(al & 7));
        SetBda(0x4E, static_cast<uint16_t>((al & 7) * Bda(0x4C)));
        return;
    case 0x06:
    case 0x07:
        ScrollWindow(ah == 0x06, al, bh, static_cast<uint8_t>(regs.cx >> 8), static_cast<uint8_t>(regs.cx),
                     static_cast<uint8_t>(regs.dx >> 8), static_cast<uint8_t>(regs.dx));
        return;
    case 0x08: {
        uint16_t pos = Bda(static_cast<uint16_t>(0x50 + (bh & 7) * 2));
        uint16_t off = CellOffset(bh & 7, static_cast<uint8_t>(pos >> 8), static_cast<uint8_t>(pos));
        regs.ax = Word(FrameSegment(), off);
        return;
    }
    case 0x09:
    case 0x0A: {
        uint16_t pos = Bda(static_cast<uint16_t>(0x50 + (bh & 7) * 2));
        uint16_t off = CellOffset(bh & 7, static_cast<uint8_t>(pos >> 8), static_cast<uint8_t>(pos));
        for (uint16_t i = 0; i < regs.cx; ++i) {
            SetByte(FrameSegment(), static_cast<uint16_t>(off + 2 * i), al);
            if (ah == 0x09) SetByte(FrameSegment(), static_cast<uint16_t>(off + 2 * i + 1), bl);
        }
        return;
    }
    case 0x0B:
        if (bh == 0) s.border = static_cast<uint8_t>(bl & 0x0F);
        return;
    case 0x0E:
        Teletype(al);
        return;
    case 0x0F:
        regs.ax = static_cast<uint16_t>((Columns() << 8) | BdaByte(0x49));
        regs.bx = static_cast<uint16_t>((BdaByte(0x62) << 8) | bl);
        return;
    case 0x11:
        switch (al) {
        case 0x11: case 0x01: SetRowsInternal(28); return;
        case 0x12: case 0x02: SetRowsInternal(50); return;
        case 0x14: case 0x04: SetRowsInternal(25); return;
        case 0x30:
            regs.cx = Bda(0x85);
            regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | BdaByte(0x84));
            return;
        default: return;
        }
    case 0x12:
        if (bl == 0x10) {
            regs.bx = static_cast<uint16_t>((s.monochrome ? 0x0100 : 0x0000) | 0x0003);
            regs.cx = 0x0009;
        }
        return;
    case 0x1A:
        if (al == 0) {
            regs.ax = 0x001A;
            regs.bx = s.monochrome ? 0x0007 : 0x0008;
        }
        return;
    default: return;
    }
}

void BiosEquipment(MachineRegisters& regs) { regs.ax = Bda(0x10); }
void BiosMemorySize(MachineRegisters& regs) { regs.ax = Bda(0x13); }

}  // namespace sim

using namespace sim;

// ---------------------------------------------------------------------------
// Test-facing: keyboard script, clock, screen

void SimSetEnhancedKeyboard(bool present) {
    S().enhancedKeyboard = present;
    uint8_t k3 = Byte(BDA_SEGMENT, 0x96);
    SetByte(BDA_SEGMENT, 0x96, static_cast<uint8_t>(present ? (k3 | 0x10) : (k3 & ~0x10)));
}

void SimSetTicks(uint32_t ticks) {
    clockTicks = ticks;
    WriteBdaTicks();
}

uint32_t SimTicks() { return clockTicks; }

void SimSetHangLimitTicks(uint32_t ticks) { S().hangLimitTicks = ticks; }
void SimSetIdleHook(std::function<void()> hook) { idleHook = std::move(hook); }

bool sim::RunIdleHook() {
    if (!idleHook) return false;
    idleHook();
    return true;
}

void SimQueueScanCodeAt(uint32_t atTick, uint8_t scanCode) {
    State& s = S();
    KeyEvent e{atTick, scanCode};
    auto it = std::upper_bound(s.script.begin(), s.script.end(), atTick,
                               [](uint32_t t, const KeyEvent& k) { return t < k.atTick; });
    s.script.insert(it, e);
    s.lastScriptTick = std::max(s.lastScriptTick, atTick);
}

static uint32_t NextTick(uint32_t delayTicks) {
    return std::max(S().lastScriptTick, clockTicks) + delayTicks;
}

void SimQueueScanCode(uint8_t scanCode, uint32_t delayTicks) {
    SimQueueScanCodeAt(NextTick(delayTicks), scanCode);
}

void SimPressKey(uint8_t scan, bool grey, uint32_t delayTicks) {
    uint32_t t = NextTick(delayTicks);
    if (grey) SimQueueScanCodeAt(t, 0xE0);
    SimQueueScanCodeAt(t, scan);
    if (grey) SimQueueScanCodeAt(t + 1, 0xE0);
    SimQueueScanCodeAt(t + 1, static_cast<uint8_t>(scan | 0x80));
}

void SimPressWithModifier(uint8_t modifierScan, uint8_t scan, uint32_t delayTicks) {
    uint32_t t = NextTick(delayTicks);
    SimQueueScanCodeAt(t, modifierScan);
    SimQueueScanCodeAt(t, scan);
    SimQueueScanCodeAt(t + 1, static_cast<uint8_t>(scan | 0x80));
    SimQueueScanCodeAt(t + 1, static_cast<uint8_t>(modifierScan | 0x80));
}

void SimPressAltKey(uint8_t scan, uint32_t delayTicks) { SimPressWithModifier(sim_scan::ALT, scan, delayTicks); }
void SimPressCtrlKey(uint8_t scan, uint32_t delayTicks) { SimPressWithModifier(sim_scan::CTRL, scan, delayTicks); }

void SimPressCtrlBreak(uint32_t delayTicks) {
    uint32_t t = NextTick(delayTicks);
    SimQueueScanCodeAt(t, sim_scan::CTRL);
    SimQueueScanCodeAt(t, 0xE0);
    SimQueueScanCodeAt(t, 0x46);
    SimQueueScanCodeAt(t, 0xE0);
    SimQueueScanCodeAt(t, 0xC6);
    SimQueueScanCodeAt(t + 1, static_cast<uint8_t>(sim_scan::CTRL | 0x80));
}

void SimKeyEscape(uint32_t delayTicks) { SimPressKey(sim_scan::ESC, false, delayTicks); }

void SimTypeText(const std::string& text, uint32_t delayTicks) {
    for (char ch : text) {
        uint8_t c = static_cast<uint8_t>(ch);
        if (c == '\r' || c == '\n') {
            SimPressKey(sim_scan::ENTER, false, delayTicks);
            continue;
        }
        bool found = false;
        for (uint8_t key = 1; key < ROW_KEYS && !found; ++key) {
            if (IsLetter(key) && static_cast<uint8_t>(NORMAL_ROW[key]) == c) {
                SimPressKey(key, false, delayTicks);
                found = true;
            } else if (static_cast<uint8_t>(NORMAL_ROW[key]) == c && c != 0) {
                SimPressKey(key, false, delayTicks);
                found = true;
            } else if (static_cast<uint8_t>(SHIFT_ROW[key]) == c && c != 0) {
                SimPressWithModifier(sim_scan::LEFT_SHIFT, key, delayTicks);
                found = true;
            }
        }
        if (!found) throw SimFailure(std::string("SimTypeText: no key types '") + ch + "'");
    }
}

void SimPushBiosKey(uint8_t ascii, uint8_t scan) { BufferPush(static_cast<uint16_t>(ascii | (scan << 8))); }

void SimRaiseKeyboardInterrupt(uint8_t scanCode) {
    S().keyboardBytes.push_back(scanCode);
    DeliverPendingHardware();
}

uint8_t SimShiftFlags() { return Byte(BDA_SEGMENT, 0x17); }
void SimSetShiftFlags(uint8_t flags) { SetByte(BDA_SEGMENT, 0x17, flags); }
size_t SimPendingKeyEvents() { return S().script.size() + S().keyboardBytes.size(); }

std::vector<uint16_t> SimBiosKeyBuffer() {
    std::vector<uint16_t> words;
    uint16_t head = Bda(0x1A);
    while (head != Bda(0x1C)) {
        words.push_back(Word(BDA_SEGMENT, head));
        head = NextSlot(head);
    }
    return words;
}

void SimSetVideoMode(uint8_t mode, uint8_t rows) {
    SetVideoModeInternal(mode, true);
    if (rows != 25) SetRowsInternal(rows);
}

static uint16_t VisibleCell(int row1, int column1) {
    return static_cast<uint16_t>(Bda(0x4E) + ((row1 - 1) * Columns() + (column1 - 1)) * 2);
}

uint8_t SimCellChar(int row1, int column1) { return Byte(FrameSegment(), VisibleCell(row1, column1)); }
uint8_t SimCellAttribute(int row1, int column1) {
    return Byte(FrameSegment(), static_cast<uint16_t>(VisibleCell(row1, column1) + 1));
}

std::string SimScreenRowText(int row1) {
    std::string row;
    for (int c = 1; c <= Columns(); ++c) row += static_cast<char>(SimCellChar(row1, c));
    return row;
}

std::vector<std::string> SimScreenText() {
    std::vector<std::string> rows;
    for (int r = 1; r <= Rows(); ++r) rows.push_back(SimScreenRowText(r));
    return rows;
}

void SimWriteScreenText(int row1, int column1, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        uint16_t off = VisibleCell(row1, column1 + static_cast<int>(i));
        SetByte(FrameSegment(), off, static_cast<uint8_t>(text[i]));
        SetByte(FrameSegment(), static_cast<uint16_t>(off + 1), attribute);
    }
}

uint8_t* SimFrameBuffer() { return Mem(Linear(FrameSegment(), Bda(0x4E))); }
int SimScreenRows() { return Rows(); }
int SimScreenColumns() { return Columns(); }
int SimCursorRow() { return Byte(BDA_SEGMENT, static_cast<uint16_t>(0x51 + 2 * Byte(BDA_SEGMENT, 0x62))); }
int SimCursorColumn() { return Byte(BDA_SEGMENT, static_cast<uint16_t>(0x50 + 2 * Byte(BDA_SEGMENT, 0x62))); }
uint16_t SimCursorShape() { return Bda(0x60); }
uint8_t SimVideoMode() { return Byte(BDA_SEGMENT, 0x49); }
uint8_t SimBorderColour() { return S().border; }
int SimVideoModeSets() { return S().modeSets; }
std::vector<SimTone> SimTones() { return S().tones; }
