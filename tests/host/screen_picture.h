// The screens the window tests expect: a blank 07h screen painted with what
// a window should have put there; every one of the 2000 cells is compared.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <sstream>
#include <string>

#include "platform/sim/sim_pc.h"

namespace screen_picture {


struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
};

struct Picture {
    Cell cells[26][81];
    void Put(int row, int column, const std::string& text, uint8_t attribute) {
        for (size_t i = 0; i < text.size(); ++i) cells[row][column + i] = {static_cast<uint8_t>(text[i]), attribute};
    }
    void Repeat(int row, int column, int count, uint8_t character, uint8_t attribute) {
        Put(row, column, std::string(count, static_cast<char>(character)), attribute);
    }
    void Shade(int row, int column, int count) {
        for (int i = 0; i < count; ++i) cells[row][column + i].attribute = 0x08;
    }
    // Double-line top and bottom, single sides, shadow right and below.
    void Frame(int top, int left, int bottom, int right, const std::string& title, uint8_t attribute) {
        int width = right - left - 1;
        Put(top, left, "\xD5", attribute);
        Repeat(top, left + 1, width, 0xCD, attribute);
        Put(top, right, "\xB8", attribute);
        for (int row = top + 1; row < bottom; ++row) {
            Put(row, left, "\xB3", attribute);
            Repeat(row, left + 1, width, ' ', attribute);
            Put(row, right, "\xB3", attribute);
        }
        Put(bottom, left, "\xD4", attribute);
        Repeat(bottom, left + 1, width, 0xCD, attribute);
        Put(bottom, right, "\xBE", attribute);
        for (int row = top + 2; row <= bottom; ++row) Shade(row, right + 1, 1);
        Shade(bottom + 1, left + 2, right - left);
        Put(top, left + 1, title, attribute);
    }
    // The report's two dividers, joined to its sides.
    void Dividers(int left, int right) {
        for (int row : {10, 13}) {
            Put(row, left, "\xC3", 0x74);
            Repeat(row, left + 1, right - left - 1, 0xC4, 0x74);
            Put(row, right, "\xB4", 0x74);
        }
    }
};

inline void ExpectScreen(const Picture& expected) {
    std::ostringstream differences;
    int count = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const Cell& want = expected.cells[row][column];
            uint8_t character = SimCellChar(row, column);
            uint8_t attribute = SimCellAttribute(row, column);
            if (character == want.character && attribute == want.attribute) continue;
            if (++count <= 12) {
                differences << " (" << row << "," << column << "): " << std::hex << int(character) << "/"
                            << int(attribute) << " want " << int(want.character) << "/" << int(want.attribute)
                            << std::dec;
            }
        }
    }
    EXPECT_EQ(count, 0) << differences.str();
}

// A start directory of `length` characters: 8-character names, the last one
// shorter.
inline std::string DirectoryOfLength(size_t length) {
    std::string path = "C:";
    while (length - path.size() > 9) path += "\\LEVEL" + std::to_string(path.size() / 9 % 10) + "AB";
    return path + "\\" + std::string(length - path.size() - 1, 'Z');
}

// A title as the frame shows it between its corners, `width` columns apart.
inline std::string TitleBetween(const std::string& title, size_t width) {
    return title.size() <= width ? title : title.substr(0, width - 4) + "... ";
}

}  // namespace screen_picture
