// Bytes from a terminal in raw mode turned into PC keys: printable ASCII on a
// US layout, the control keys, and the xterm (and Linux console) sequences of
// the cursor, editing and function keys.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum class KeyAction : uint8_t {
    Drop,        // bytes that stand for no key the PC has (or an unknown sequence)
    Press,       // the key alone
    ShiftPress,  // the key with Shift held
    CtrlPress,
    AltPress,
    CtrlBreak,
};

struct DecodedKey {
    // Bytes taken from the input; 0 means they begin a sequence that is not
    // complete yet: wait for more, or decode again with `inputPaused`.
    size_t consumedBytes = 0;
    KeyAction action = KeyAction::Drop;
    uint8_t scan = 0;
    uint8_t ascii = 0;  // the character the key types; 0 for an extended key
    bool grey = false;  // one of the enhanced keyboard's separate keys (E0h prefix)
};

namespace key_decoder_detail {

struct AsciiKey {
    uint8_t scan = 0;
    bool shifted = false;
};

// US layout: the scan code and Shift state that type each printable character.
inline AsciiKey KeyForCharacter(uint8_t c) {
    static constexpr char NORMAL[] = "\0\0" "1234567890-=" "\0\0" "qwertyuiop[]" "\0\0" "asdfghjkl;'`" "\0\\"
                                     "zxcvbnm,./";
    static constexpr char SHIFTED[] = "\0\0" "!@#$%^&*()_+" "\0\0" "QWERTYUIOP{}" "\0\0" "ASDFGHJKL:\"~" "\0|"
                                      "ZXCVBNM<>?";
    if (c == ' ') return {0x39, false};
    if (c == 0) return {};
    for (uint8_t scan = 0; scan < sizeof(NORMAL) - 1; ++scan) {
        if (static_cast<uint8_t>(NORMAL[scan]) == c) return {scan, false};
        if (static_cast<uint8_t>(SHIFTED[scan]) == c) return {scan, true};
    }
    return {};
}

inline DecodedKey Key(size_t consumed, KeyAction action, uint8_t scan, uint8_t ascii, bool grey = false) {
    DecodedKey key;
    key.consumedBytes = consumed;
    key.action = action;
    key.scan = scan;
    key.ascii = ascii;
    key.grey = grey;
    return key;
}

inline DecodedKey Dropped(size_t consumed) { return Key(consumed, KeyAction::Drop, 0, 0); }
inline DecodedKey Pending() { return Dropped(0); }

inline DecodedKey Extended(size_t consumed, uint8_t scan, bool grey) {
    return Key(consumed, KeyAction::Press, scan, 0, grey);
}

// The key of a CSI "~" sequence by its first parameter.
inline DecodedKey TildeKey(size_t consumed, int number) {
    switch (number) {
    case 1: case 7: return Extended(consumed, 0x47, true);  // Home
    case 2: return Extended(consumed, 0x52, true);          // Insert
    case 3: return Extended(consumed, 0x53, true);          // Delete
    case 4: case 8: return Extended(consumed, 0x4F, true);  // End
    case 5: return Extended(consumed, 0x49, true);          // Page Up
    case 6: return Extended(consumed, 0x51, true);          // Page Down
    case 11: case 12: case 13: case 14: case 15:
        return Extended(consumed, static_cast<uint8_t>(0x3B + number - 11), false);  // F1-F5
    case 17: case 18: case 19: case 20: case 21:
        return Extended(consumed, static_cast<uint8_t>(0x40 + number - 17), false);  // F6-F10
    case 23: return Extended(consumed, 0x57, false);  // F11
    case 24: return Extended(consumed, 0x58, false);  // F12
    default: return Dropped(consumed);
    }
}

// The final letter of a CSI or SS3 sequence (cursor keys, Home/End, F1-F4).
inline DecodedKey LetterKey(size_t consumed, uint8_t final) {
    switch (final) {
    case 'A': return Extended(consumed, 0x48, true);
    case 'B': return Extended(consumed, 0x50, true);
    case 'C': return Extended(consumed, 0x4D, true);
    case 'D': return Extended(consumed, 0x4B, true);
    case 'H': return Extended(consumed, 0x47, true);
    case 'F': return Extended(consumed, 0x4F, true);
    case 'P': return Extended(consumed, 0x3B, false);
    case 'Q': return Extended(consumed, 0x3C, false);
    case 'R': return Extended(consumed, 0x3D, false);
    case 'S': return Extended(consumed, 0x3E, false);
    case 'M': return Key(consumed, KeyAction::Press, 0x1C, 0x0D);  // keypad Enter in application mode
    case 'Z': return Key(consumed, KeyAction::ShiftPress, 0x0F, 0);  // Shift+Tab
    default: return Dropped(consumed);
    }
}

// ESC [ ... : parameters, intermediates, one final byte.
inline DecodedKey DecodeCsi(const uint8_t* bytes, size_t count, bool inputPaused) {
    if (count >= 3 && bytes[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
        if (count < 4) return inputPaused ? Dropped(3) : Pending();
        if (bytes[3] >= 'A' && bytes[3] <= 'E') return Extended(4, static_cast<uint8_t>(0x3B + bytes[3] - 'A'), false);
        return Dropped(4);
    }
    int firstNumber = 0;
    bool inFirst = true;
    for (size_t at = 2; at < count; ++at) {
        uint8_t b = bytes[at];
        if (b >= 0x40 && b <= 0x7E) {
            if (b == '~') return TildeKey(at + 1, firstNumber);
            return LetterKey(at + 1, b);
        }
        if (b < 0x20 || b > 0x3F) return Dropped(at);  // not a sequence after all
        if (b >= '0' && b <= '9' && inFirst) {
            firstNumber = firstNumber * 10 + (b - '0');
            if (firstNumber > 999) firstNumber = 999;
        } else {
            inFirst = false;
        }
    }
    return inputPaused ? Dropped(count) : Pending();
}

// Alt+key as terminals send it: ESC before the character.
inline DecodedKey AltCharacter(uint8_t c) {
    AsciiKey key = KeyForCharacter(c);
    if (key.scan == 0) return Dropped(2);
    return Key(2, KeyAction::AltPress, key.scan, 0);
}

// A UTF-8 character has no key on the PC's US layout; its bytes go together.
inline DecodedKey DecodeUtf8(const uint8_t* bytes, size_t count, bool inputPaused) {
    uint8_t lead = bytes[0];
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t have = 1;
    while (have < length && have < count && (bytes[have] & 0xC0) == 0x80) ++have;
    if (have < length && have == count && !inputPaused) return Pending();
    return Dropped(have);
}

}  // namespace key_decoder_detail

// Decodes the first key in `bytes`. `inputPaused`: no further byte has come
// for a while, so a lone Esc is the Esc key and not the start of a sequence.
inline DecodedKey DecodeTerminalKey(const uint8_t* bytes, size_t count, bool inputPaused) {
    using namespace key_decoder_detail;
    if (count == 0) return Pending();
    uint8_t first = bytes[0];
    if (first == 0x1B) {
        if (count == 1) return inputPaused ? Key(1, KeyAction::Press, 0x01, 0x1B) : Pending();
        uint8_t second = bytes[1];
        if (second == '[') {
            if (count == 2 && inputPaused) return AltCharacter('[');
            return DecodeCsi(bytes, count, inputPaused);
        }
        if (second == 'O') {
            if (count == 2) return inputPaused ? AltCharacter('O') : Pending();
            return LetterKey(3, bytes[2]);
        }
        if (second >= 0x20 && second <= 0x7E) return AltCharacter(second);
        return Key(1, KeyAction::Press, 0x01, 0x1B);
    }
    if (first >= 0x80) return DecodeUtf8(bytes, count, inputPaused);
    if (first >= 0x20 && first <= 0x7E) {
        AsciiKey key = KeyForCharacter(first);
        if (key.scan == 0) return Dropped(1);
        return Key(1, key.shifted ? KeyAction::ShiftPress : KeyAction::Press, key.scan, first);
    }
    switch (first) {
    case 0x0D: case 0x0A: return Key(1, KeyAction::Press, 0x1C, 0x0D);
    case 0x09: return Key(1, KeyAction::Press, 0x0F, 0x09);
    case 0x7F: case 0x08: return Key(1, KeyAction::Press, 0x0E, 0x08);
    case 0x03: return Key(1, KeyAction::CtrlBreak, 0x46, 0, true);
    default: break;
    }
    if (first >= 0x01 && first <= 0x1A) {
        AsciiKey letter = KeyForCharacter(static_cast<uint8_t>('a' + first - 1));
        return Key(1, KeyAction::CtrlPress, letter.scan, first);
    }
    return Dropped(1);
}
