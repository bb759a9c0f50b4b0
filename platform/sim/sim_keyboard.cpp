// The keyboard of the simulated PC, a US layout on an enhanced keyboard
// unless a test takes the enhanced functions away.
#include "platform/sim/sim_keyboard.h"

#include <algorithm>
#include <string>

#include "platform/sim/sim_bios.h"
#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_ports.h"
#include "platform/sim/sim_timer.h"

namespace sim {

Keyboard keyboard;

namespace {

// ----- keyboard buffer at 0040:001E

bool BufferEmpty() { return Bda(BDA_KEYBOARD_HEAD) == Bda(BDA_KEYBOARD_TAIL); }

uint16_t BufferPeek() { return Word(BIOS_DATA_SEGMENT, Bda(BDA_KEYBOARD_HEAD)); }

uint16_t NextSlot(uint16_t slot) {
    slot = static_cast<uint16_t>(slot + 2);
    return slot >= Bda(BDA_KEYBOARD_END) ? Bda(BDA_KEYBOARD_START) : slot;
}

uint16_t BufferPop() {
    uint16_t head = Bda(BDA_KEYBOARD_HEAD);
    uint16_t word = Word(BIOS_DATA_SEGMENT, head);
    SetBda(BDA_KEYBOARD_HEAD, NextSlot(head));
    return word;
}

bool BufferPush(uint16_t word) {
    uint16_t tail = Bda(BDA_KEYBOARD_TAIL);
    uint16_t next = NextSlot(tail);
    if (next == Bda(BDA_KEYBOARD_HEAD)) return false;  // full: the key is lost
    SetWord(BIOS_DATA_SEGMENT, tail, word);
    SetBda(BDA_KEYBOARD_TAIL, next);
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
    bool shift = keyboard.leftShift || keyboard.rightShift;
    bool ctrl = keyboard.leftCtrl || keyboard.rightCtrl;
    bool alt = keyboard.leftAlt || keyboard.rightAlt;
    uint8_t flags = BdaByte(BDA_SHIFT_FLAGS);
    bool caps = (flags & CAPS_LOCK_ON) != 0;
    bool num = (flags & NUM_LOCK_ON) != 0;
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
    uint8_t flags = static_cast<uint8_t>(BdaByte(BDA_SHIFT_FLAGS) & 0xF0);
    if (keyboard.rightShift) flags |= SHIFT_RIGHT;
    if (keyboard.leftShift) flags |= SHIFT_LEFT;
    if (keyboard.leftCtrl || keyboard.rightCtrl) flags |= SHIFT_CTRL;
    if (keyboard.leftAlt || keyboard.rightAlt) flags |= SHIFT_ALT;
    SetBdaByte(BDA_SHIFT_FLAGS, flags);
    uint8_t held = static_cast<uint8_t>(BdaByte(BDA_KEYS_HELD) & 0xFC);
    if (keyboard.leftCtrl) held |= 0x01;
    if (keyboard.leftAlt) held |= 0x02;
    SetBdaByte(BDA_KEYS_HELD, held);
    uint8_t k3 = static_cast<uint8_t>(BdaByte(BDA_KEYBOARD_STATUS) & ~0x0C);
    if (keyboard.rightCtrl) k3 |= 0x04;
    if (keyboard.rightAlt) k3 |= 0x08;
    SetBdaByte(BDA_KEYBOARD_STATUS, k3);
}

void ToggleLock(uint8_t toggleBit, uint8_t heldBit, bool release) {
    uint8_t held = BdaByte(BDA_KEYS_HELD);
    if (release) {
        SetBdaByte(BDA_KEYS_HELD, static_cast<uint8_t>(held & ~heldBit));
        return;
    }
    if (held & heldBit) return;  // typematic repeat does not toggle
    SetBdaByte(BDA_KEYS_HELD, static_cast<uint8_t>(held | heldBit));
    SetBdaByte(BDA_SHIFT_FLAGS, static_cast<uint8_t>(BdaByte(BDA_SHIFT_FLAGS) ^ toggleBit));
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

// Runs `poll` with the interrupt flag of the interrupted code (the BIOS
// enables interrupts while it waits).
void PollAsCaller(const MachineRegisters& regs) {
    bool saved = InterruptsOn();
    processor.interruptsOn = (regs.flags & INTERRUPT_FLAG) != 0;
    try {
        AdvanceTickFromPoll();
    } catch (...) {
        processor.interruptsOn = saved;
        throw;
    }
    processor.interruptsOn = saved;
}

void FireDueWithCaller(const MachineRegisters& regs) {
    bool saved = InterruptsOn();
    processor.interruptsOn = (regs.flags & INTERRUPT_FLAG) != 0;
    FireDueKeyEvents();
    processor.interruptsOn = saved;
}

void SetZero(MachineRegisters& regs, bool zero) {
    regs.flags = static_cast<uint16_t>(zero ? (regs.flags | ZERO_FLAG) : (regs.flags & ~ZERO_FLAG));
}

}  // namespace

void ResetKeyboard() {
    keyboard.script.clear();
    keyboard.lastScriptTick = 0;
    keyboard.bytes.clear();
    keyboard.leftShift = keyboard.rightShift = keyboard.leftCtrl = keyboard.rightCtrl = keyboard.leftAlt = keyboard.rightAlt = false;
}

// ----- int 9

void BiosKeyboardHardware(MachineRegisters& regs) {
    uint8_t code = keyboard.port60;
    // The prefix is kept where a PC BIOS keeps it, so that a handler that
    // withholds the code after it can drop it.
    if (code == 0xE0 || code == 0xE1) {
        SetBdaByte(BDA_KEYBOARD_STATUS, static_cast<uint8_t>(BdaByte(BDA_KEYBOARD_STATUS) | 0x02));
        PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT);
        return;
    }
    bool grey = (BdaByte(BDA_KEYBOARD_STATUS) & 0x02) != 0;
    SetBdaByte(BDA_KEYBOARD_STATUS, static_cast<uint8_t>(BdaByte(BDA_KEYBOARD_STATUS) & ~0x02));
    bool release = (code & 0x80) != 0;
    uint8_t key = static_cast<uint8_t>(code & 0x7F);
    bool ctrl = keyboard.leftCtrl || keyboard.rightCtrl;
    switch (key) {
    case sim_scan::LEFT_SHIFT: if (!grey) keyboard.leftShift = !release; UpdateShiftBytes(); PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT); return;
    case sim_scan::RIGHT_SHIFT: if (!grey) keyboard.rightShift = !release; UpdateShiftBytes(); PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT); return;
    case sim_scan::CTRL: (grey ? keyboard.rightCtrl : keyboard.leftCtrl) = !release; UpdateShiftBytes(); PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT); return;
    case sim_scan::ALT: (grey ? keyboard.rightAlt : keyboard.leftAlt) = !release; UpdateShiftBytes(); PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT); return;
    case sim_scan::CAPS_LOCK: ToggleLock(CAPS_LOCK_ON, 0x40, release); PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT); return;
    case sim_scan::NUM_LOCK:
        if (!grey && !ctrl) ToggleLock(NUM_LOCK_ON, 0x20, release);
        PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT);
        return;
    case sim_scan::SCROLL_LOCK:
        if (ctrl) {
            if (!release) {
                SetBdaByte(BDA_BREAK, static_cast<uint8_t>(BdaByte(BDA_BREAK) | 0x80));
                SetBda(BDA_KEYBOARD_HEAD, Bda(BDA_KEYBOARD_START));
                SetBda(BDA_KEYBOARD_TAIL, Bda(BDA_KEYBOARD_START));
                BufferPush(0x0000);
                PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT);
                MachineRegisters brk = regs;
                CallVector(CTRL_BREAK_INTERRUPT, brk);
                return;
            }
            PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT);
            return;
        }
        ToggleLock(SCROLL_LOCK_ON, 0x10, release);
        PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT);
        return;
    default: break;
    }
    if (release) {
        if (key == 0x52) SetBdaByte(BDA_KEYS_HELD, static_cast<uint8_t>(BdaByte(BDA_KEYS_HELD) & ~0x80));
        PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT);
        return;
    }
    bool keypadLike = grey || !(BdaByte(BDA_SHIFT_FLAGS) & NUM_LOCK_ON) || keyboard.leftShift || keyboard.rightShift;
    if (key == 0x52 && keypadLike && !(keyboard.leftAlt || keyboard.rightAlt) && !(BdaByte(BDA_KEYS_HELD) & 0x80)) {
        SetBdaByte(BDA_KEYS_HELD, static_cast<uint8_t>(BdaByte(BDA_KEYS_HELD) | 0x80));
        SetBdaByte(BDA_SHIFT_FLAGS, static_cast<uint8_t>(BdaByte(BDA_SHIFT_FLAGS) ^ INSERT_ON));
    }
    Translated t = Translate(key, grey);
    if (t.store) BufferPush(static_cast<uint16_t>(t.ascii | (t.scan << 8)));
    PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT);
}

// ----- int 16h

void BiosKeyboard(MachineRegisters& regs) {
    uint8_t ah = static_cast<uint8_t>(regs.ax >> 8);
    bool enhancedCall = ah == KEYBOARD_READ_ENHANCED || ah == KEYBOARD_PEEK_ENHANCED || ah == 0x12;
    if (enhancedCall && !keyboard.enhanced) return;
    switch (ah) {
    case KEYBOARD_READ:
    case KEYBOARD_READ_ENHANCED:
        for (;;) {
            FireDueWithCaller(regs);
            while (!BufferEmpty()) {
                uint16_t word = BufferPop();
                if (ah == KEYBOARD_READ_ENHANCED) {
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
    case KEYBOARD_PEEK:
    case KEYBOARD_PEEK_ENHANCED: {
        FireDueWithCaller(regs);
        for (int pass = 0; pass < 2; ++pass) {
            while (!BufferEmpty()) {
                uint16_t word = BufferPeek();
                if (ah == KEYBOARD_PEEK_ENHANCED) {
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
        regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | BdaByte(BDA_SHIFT_FLAGS));
        return;
    case 0x05:
        regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | (BufferPush(regs.cx) ? 0 : 1));
        return;
    case 0x12: {
        uint8_t hi = static_cast<uint8_t>(BdaByte(BDA_KEYS_HELD) & 0x73);
        if (keyboard.rightCtrl) hi |= 0x04;
        if (keyboard.rightAlt) hi |= 0x08;
        if (BdaByte(BDA_KEYS_HELD) & 0x04) hi |= 0x80;
        regs.ax = static_cast<uint16_t>((hi << 8) | BdaByte(BDA_SHIFT_FLAGS));
        return;
    }
    default: return;
    }
}

}  // namespace sim

using namespace sim;

void SimSetEnhancedKeyboard(bool present) {
    keyboard.enhanced = present;
    uint8_t k3 = Byte(BIOS_DATA_SEGMENT, BDA_KEYBOARD_STATUS);
    SetByte(BIOS_DATA_SEGMENT, BDA_KEYBOARD_STATUS, static_cast<uint8_t>(present ? (k3 | 0x10) : (k3 & ~0x10)));
}

void SimQueueScanCodeAt(uint32_t atTick, uint8_t scanCode) {
    KeyEvent e{atTick, scanCode};
    auto it = std::upper_bound(keyboard.script.begin(), keyboard.script.end(), atTick,
                               [](uint32_t t, const KeyEvent& k) { return t < k.atTick; });
    keyboard.script.insert(it, e);
    keyboard.lastScriptTick = std::max(keyboard.lastScriptTick, atTick);
}

static uint32_t NextTick(uint32_t delayTicks) {
    return std::max(keyboard.lastScriptTick, ClockTicks()) + delayTicks;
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

void SimSetShiftFlags(uint8_t flags) { SetByte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS, flags); }
size_t SimPendingKeyEvents() { return keyboard.script.size() + keyboard.bytes.size(); }

std::vector<uint16_t> SimBiosKeyBuffer() {
    std::vector<uint16_t> words;
    uint16_t head = Bda(BDA_KEYBOARD_HEAD);
    while (head != Bda(BDA_KEYBOARD_TAIL)) {
        words.push_back(Word(BIOS_DATA_SEGMENT, head));
        head = NextSlot(head);
    }
    return words;
}
