// The terminal front end's two tables: code page 437 glyphs as UTF-8, and the
// terminal's key bytes as PC keys.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#include "frontend/cp437.h"
#include "frontend/key_decoder.h"

namespace {

struct GlyphCase {
    uint8_t code;
    const char* utf8;
};

// The frame and shadow characters the windows are drawn with, and the codes
// where a plain Latin-1 or ASCII guess would go wrong.
const GlyphCase GLYPH_CASES[] = {
    {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"}, {0xCD, "═"},
    {0xDA, "┌"}, {0xBF, "┐"}, {0xC0, "└"}, {0xD9, "┘"},
    {0xC9, "╔"}, {0xBB, "╗"}, {0xC8, "╚"}, {0xBC, "╝"},
    {0xD5, "╒"}, {0xB8, "╕"}, {0xD4, "╘"}, {0xBE, "╛"},
    {0xD6, "╓"}, {0xB7, "╖"}, {0xD3, "╙"}, {0xBD, "╜"},
    {0xC3, "├"}, {0xB4, "┤"}, {0xC2, "┬"}, {0xC1, "┴"}, {0xC5, "┼"},
    {0xCC, "╠"}, {0xB9, "╣"}, {0xCB, "╦"}, {0xCA, "╩"}, {0xCE, "╬"},
    {0xC6, "╞"}, {0xB5, "╡"}, {0xD1, "╤"}, {0xCF, "╧"}, {0xD8, "╪"},
    {0xC7, "╟"}, {0xB6, "╢"}, {0xD2, "╥"}, {0xD0, "╨"}, {0xD7, "╫"},
    {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"}, {0xDD, "▌"}, {0xDE, "▐"},
    {0xFE, "■"},
    {0x00, " "}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"},
    {0x01, "☺"}, {0x07, "•"}, {0x0D, "♪"}, {0x10, "►"}, {0x1B, "←"}, {0x1F, "▼"}, {0x15, "§"},
    {0x80, "Ç"}, {0x9E, "₧"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFF, "\u00A0"},
};

// One cell's character as the screen writer appends it.
std::string Glyph(uint8_t code) {
    std::string out;
    AppendCp437AsUtf8(out, code);
    return out;
}

TEST(Cp437Glyphs, KnownCodesGiveTheirGlyph) {
    for (const GlyphCase& c : GLYPH_CASES) {
        EXPECT_EQ(Glyph(c.code), c.utf8) << "code " << std::hex << int(c.code);
    }
}

uint32_t DecodeUtf8(const std::string& bytes, size_t& length) {
    uint8_t lead = static_cast<uint8_t>(bytes[0]);
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t at = 1; at < length && at < bytes.size(); ++at) {
        point = point << 6 | (static_cast<uint8_t>(bytes[at]) & 0x3F);
    }
    return point;
}

// One well-formed character per cell, and distinct glyphs for distinct codes
// (only 00h shares the blank with 20h), so no cell is lost or doubled.
TEST(Cp437Glyphs, EveryCodeIsOneDistinctCharacter) {
    std::set<uint32_t> seen;
    for (int code = 0; code < 256; ++code) {
        std::string utf8 = Glyph(static_cast<uint8_t>(code));
        size_t length = 0;
        uint32_t point = DecodeUtf8(utf8, length);
        EXPECT_EQ(length, utf8.size()) << "code " << code;
        EXPECT_EQ(point, CP437_CODE_POINTS[code]) << "code " << code;
        EXPECT_GE(point, 0x20u) << "code " << code << " would reach the terminal as a control character";
        seen.insert(point);
    }
    EXPECT_EQ(seen.size(), 255u);
}

struct KeyCase {
    std::string bytes;
    bool paused;
    size_t consumed;
    KeyAction action;
    uint8_t scan;
    uint8_t ascii;
    bool grey;
};

constexpr KeyAction PRESS = KeyAction::Press;
constexpr KeyAction SHIFT = KeyAction::ShiftPress;
constexpr KeyAction CTRL = KeyAction::CtrlPress;
constexpr KeyAction ALT = KeyAction::AltPress;
constexpr KeyAction DROP = KeyAction::Drop;

const KeyCase KEY_CASES[] = {
    // Characters on the US layout.
    {"a", false, 1, PRESS, 0x1E, 'a', false},
    {"d", false, 1, PRESS, 0x20, 'd', false},
    {"u", false, 1, PRESS, 0x16, 'u', false},
    {"U", false, 1, SHIFT, 0x16, 'U', false},
    {"z", false, 1, PRESS, 0x2C, 'z', false},
    {"1", false, 1, PRESS, 0x02, '1', false},
    {"0", false, 1, PRESS, 0x0B, '0', false},
    {"!", false, 1, SHIFT, 0x02, '!', false},
    {" ", false, 1, PRESS, 0x39, ' ', false},
    {"\\", false, 1, PRESS, 0x2B, '\\', false},
    {"|", false, 1, SHIFT, 0x2B, '|', false},
    {"/", false, 1, PRESS, 0x35, '/', false},
    {"~", false, 1, SHIFT, 0x29, '~', false},
    // Control keys.
    {"\r", false, 1, PRESS, 0x1C, 0x0D, false},
    {"\n", false, 1, PRESS, 0x1C, 0x0D, false},
    {"\t", false, 1, PRESS, 0x0F, 0x09, false},
    {"\x7f", false, 1, PRESS, 0x0E, 0x08, false},
    {"\x08", false, 1, PRESS, 0x0E, 0x08, false},
    {"\x03", false, 1, KeyAction::CtrlBreak, 0x46, 0, true},
    {"\x15", false, 1, CTRL, 0x16, 0x15, false},
    {std::string("\0", 1), false, 1, DROP, 0, 0, false},
    // Esc alone only once the input has paused; before that it may begin a sequence.
    {"\x1b", false, 0, DROP, 0, 0, false},
    {"\x1b", true, 1, PRESS, 0x01, 0x1B, false},
    {"\x1b\x1b", false, 1, PRESS, 0x01, 0x1B, false},
    {"\x1b\r", false, 1, PRESS, 0x01, 0x1B, false},
    {"\x1b" "d", false, 2, ALT, 0x20, 0, false},
    {"\x1b" "D", false, 2, ALT, 0x20, 0, false},
    // Cursor keys, normal and application mode, with and without modifiers.
    {"\x1b[A", false, 3, PRESS, 0x48, 0, true},
    {"\x1b[B", false, 3, PRESS, 0x50, 0, true},
    {"\x1b[C", false, 3, PRESS, 0x4D, 0, true},
    {"\x1b[D", false, 3, PRESS, 0x4B, 0, true},
    {"\x1bOA", false, 3, PRESS, 0x48, 0, true},
    {"\x1bOD", false, 3, PRESS, 0x4B, 0, true},
    {"\x1b[1;5A", false, 6, PRESS, 0x48, 0, true},
    {"\x1b[H", false, 3, PRESS, 0x47, 0, true},
    {"\x1b[F", false, 3, PRESS, 0x4F, 0, true},
    {"\x1bOH", false, 3, PRESS, 0x47, 0, true},
    // Editing keys.
    {"\x1b[1~", false, 4, PRESS, 0x47, 0, true},
    {"\x1b[2~", false, 4, PRESS, 0x52, 0, true},
    {"\x1b[3~", false, 4, PRESS, 0x53, 0, true},
    {"\x1b[4~", false, 4, PRESS, 0x4F, 0, true},
    {"\x1b[5~", false, 4, PRESS, 0x49, 0, true},
    {"\x1b[6~", false, 4, PRESS, 0x51, 0, true},
    {"\x1b[7~", false, 4, PRESS, 0x47, 0, true},
    {"\x1b[8~", false, 4, PRESS, 0x4F, 0, true},
    {"\x1b[3;2~", false, 6, PRESS, 0x53, 0, true},
    // Function keys: SS3 for F1-F4, CSI numbers with their gaps, the Linux console's F1-F5.
    {"\x1bOP", false, 3, PRESS, 0x3B, 0, false},
    {"\x1bOQ", false, 3, PRESS, 0x3C, 0, false},
    {"\x1bOR", false, 3, PRESS, 0x3D, 0, false},
    {"\x1bOS", false, 3, PRESS, 0x3E, 0, false},
    {"\x1b[1;2P", false, 6, PRESS, 0x3B, 0, false},
    {"\x1b[11~", false, 5, PRESS, 0x3B, 0, false},
    {"\x1b[15~", false, 5, PRESS, 0x3F, 0, false},
    {"\x1b[17~", false, 5, PRESS, 0x40, 0, false},
    {"\x1b[21~", false, 5, PRESS, 0x44, 0, false},
    {"\x1b[23~", false, 5, PRESS, 0x57, 0, false},
    {"\x1b[24~", false, 5, PRESS, 0x58, 0, false},
    {"\x1b[[A", false, 4, PRESS, 0x3B, 0, false},
    {"\x1b[[E", false, 4, PRESS, 0x3F, 0, false},
    {"\x1b[Z", false, 3, SHIFT, 0x0F, 0, false},
    // Incomplete sequences wait; once the input pauses they are given up.
    {"\x1b[", false, 0, DROP, 0, 0, false},
    {"\x1bO", false, 0, DROP, 0, 0, false},
    {"\x1b[1;5", false, 0, DROP, 0, 0, false},
    {"\x1b[1;5", true, 5, DROP, 0, 0, false},
    {"\x1b[[", false, 0, DROP, 0, 0, false},
    {"\x1b[", true, 2, ALT, 0x1A, 0, false},
    // Sequences and characters the PC has no key for are dropped whole.
    {"\x1b[200~", false, 6, DROP, 0, 0, false},
    {"\x1b[22~", false, 5, DROP, 0, 0, false},
    {"\x1b[99x", false, 5, DROP, 0, 0, false},
    {"\xc3\xa9", false, 2, DROP, 0, 0, false},
    {"\xe2\x94\x80", false, 3, DROP, 0, 0, false},
    {"\xe2\x94", false, 0, DROP, 0, 0, false},
    {"\xe2\x94", true, 2, DROP, 0, 0, false},
    // Only the first key is taken; the rest stays for the next call.
    {"\x1b[Ax", false, 3, PRESS, 0x48, 0, true},
    {"ab", false, 1, PRESS, 0x1E, 'a', false},
};

std::string Printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8] = {};
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

TEST(TerminalKeyDecoder, ByteSequencesGiveTheirKeys) {
    for (const KeyCase& c : KEY_CASES) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        DecodedKey key = DecodeTerminalKey(bytes, c.bytes.size(), c.paused);
        std::string where = Printable(c.bytes) + (c.paused ? " (paused)" : "");
        EXPECT_EQ(key.consumedBytes, c.consumed) << where;
        if (c.consumed == 0) continue;
        EXPECT_EQ(static_cast<int>(key.action), static_cast<int>(c.action)) << where;
        if (c.action == DROP) continue;
        EXPECT_EQ(key.scan, c.scan) << where;
        EXPECT_EQ(key.ascii, c.ascii) << where;
        EXPECT_EQ(key.grey, c.grey) << where;
    }
}

// A burst as one read() returns it: keys come out in order, nothing is lost
// between them.
TEST(TerminalKeyDecoder, BurstDecodesKeyByKey) {
    const std::string burst = "q\x1b[B\x1bOPU\x1b[3~\r\x1b";
    const uint8_t expectedScans[] = {0x10, 0x50, 0x3B, 0x16, 0x53, 0x1C, 0x01};
    std::vector<uint8_t> scans;
    size_t at = 0;
    while (at < burst.size()) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(burst.data()) + at;
        DecodedKey key = DecodeTerminalKey(bytes, burst.size() - at, true);
        ASSERT_GT(key.consumedBytes, 0u);
        at += key.consumedBytes;
        scans.push_back(key.scan);
    }
    EXPECT_EQ(scans, std::vector<uint8_t>(std::begin(expectedScans), std::end(expectedScans)));
}

}  // namespace
