// The text-mode video of the simulated PC: the frame buffer in simulated
// memory, the BIOS's mode, cursor and page fields in its data area.
#include "platform/sim/sim_video.h"

#include <string>
#include <vector>

#include "platform/sim/sim_bios.h"
#include "platform/sim/sim_memory.h"

namespace sim {

Video video;

namespace {

// ----- video helpers

uint8_t Columns() {
    uint8_t c = BdaByte(BDA_COLUMNS);
    return c ? c : 80;
}
uint8_t Rows() { return static_cast<uint8_t>(BdaByte(BDA_ROWS_MINUS_ONE) + 1); }

uint16_t CellOffset(uint8_t page, uint8_t row, uint8_t column) {
    return static_cast<uint16_t>(page * Bda(BDA_PAGE_BYTES) + (row * Columns() + column) * 2);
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
    uint8_t page = BdaByte(BDA_ACTIVE_PAGE);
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
    uint8_t page = BdaByte(BDA_ACTIVE_PAGE);
    uint16_t pos = Bda(static_cast<uint16_t>(BDA_CURSOR_POSITIONS + page * 2));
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
    SetBda(static_cast<uint16_t>(BDA_CURSOR_POSITIONS + page * 2), static_cast<uint16_t>((row << 8) | col));
}

}  // namespace

uint16_t FrameSegment() { return BdaByte(BDA_VIDEO_MODE) == 7 ? 0xB000 : 0xB800; }

void SetVideoModeInternal(uint8_t mode, bool clear) {
    video.monochrome = mode == 7;
    SetBdaByte(BDA_VIDEO_MODE, mode);
    // Graphics modes keep only the BIOS's fields: their text columns.
    bool forty = mode <= 1 || mode == 4 || mode == 5 || mode == 0x0D || mode == 0x13;
    SetBda(BDA_COLUMNS, forty ? 40 : 80);
    SetBda(BDA_PAGE_BYTES, forty ? 0x0800 : 0x1000);
    SetBda(BDA_PAGE_OFFSET, 0);
    for (int p = 0; p < 8; ++p) SetBda(static_cast<uint16_t>(BDA_CURSOR_POSITIONS + 2 * p), 0);
    SetBda(BDA_CURSOR_SHAPE, mode == 7 ? 0x0B0C : 0x0607);
    SetBdaByte(BDA_ACTIVE_PAGE, 0);
    SetBda(BDA_CRTC_PORT, mode == 7 ? 0x3B4 : 0x3D4);
    SetBdaByte(BDA_MODE_CONTROL, 0x29);
    SetBdaByte(BDA_ROWS_MINUS_ONE, 24);
    SetBda(BDA_CHARACTER_HEIGHT, 16);
    uint16_t equipment = static_cast<uint16_t>((Bda(BDA_EQUIPMENT) & ~0x30) | (mode == 7 ? 0x30 : 0x20));
    SetBda(BDA_EQUIPMENT, equipment);
    if (clear) {
        uint16_t seg = mode == 7 ? 0xB000 : 0xB800;
        uint32_t bytes = mode == 7 ? 0x1000 : 0x8000;
        for (uint32_t i = 0; i < bytes; i += 2) SetWord(seg, static_cast<uint16_t>(i), 0x0720);
    }
}

void SetRowsInternal(uint8_t rows) {
    SetBdaByte(BDA_ROWS_MINUS_ONE, static_cast<uint8_t>(rows - 1));
    SetBda(BDA_CHARACTER_HEIGHT, rows > 28 ? 8 : rows > 25 ? 14 : 16);
    SetBda(BDA_PAGE_BYTES, static_cast<uint16_t>(((rows * Columns() * 2) + 0xFF) & ~0xFF));
}

// ----- int 10h

void BiosVideo(MachineRegisters& regs) {
    uint8_t ah = static_cast<uint8_t>(regs.ax >> 8);
    uint8_t al = static_cast<uint8_t>(regs.ax);
    uint8_t bh = static_cast<uint8_t>(regs.bx >> 8);
    uint8_t bl = static_cast<uint8_t>(regs.bx);
    switch (ah) {
    case VIDEO_SET_MODE:
        ++video.modeSets;
        SetVideoModeInternal(static_cast<uint8_t>(al & 0x7F), (al & 0x80) == 0);
        return;
    case VIDEO_SET_CURSOR_SHAPE:
        SetBda(BDA_CURSOR_SHAPE, regs.cx);
        return;
    case VIDEO_SET_CURSOR:
        SetBda(static_cast<uint16_t>(BDA_CURSOR_POSITIONS + (bh & 7) * 2), regs.dx);
        return;
    case VIDEO_READ_CURSOR:
        regs.dx = Bda(static_cast<uint16_t>(BDA_CURSOR_POSITIONS + (bh & 7) * 2));
        regs.cx = Bda(BDA_CURSOR_SHAPE);
        return;
    case 0x05:
        SetBdaByte(BDA_ACTIVE_PAGE, static_cast<uint8_t>(al & 7));
        SetBda(BDA_PAGE_OFFSET, static_cast<uint16_t>((al & 7) * Bda(BDA_PAGE_BYTES)));
        return;
    case 0x06:
    case 0x07:
        ScrollWindow(ah == 0x06, al, bh, static_cast<uint8_t>(regs.cx >> 8), static_cast<uint8_t>(regs.cx),
                     static_cast<uint8_t>(regs.dx >> 8), static_cast<uint8_t>(regs.dx));
        return;
    case 0x08: {
        uint16_t pos = Bda(static_cast<uint16_t>(BDA_CURSOR_POSITIONS + (bh & 7) * 2));
        uint16_t off = CellOffset(bh & 7, static_cast<uint8_t>(pos >> 8), static_cast<uint8_t>(pos));
        regs.ax = Word(FrameSegment(), off);
        return;
    }
    case 0x09:
    case 0x0A: {
        uint16_t pos = Bda(static_cast<uint16_t>(BDA_CURSOR_POSITIONS + (bh & 7) * 2));
        uint16_t off = CellOffset(bh & 7, static_cast<uint8_t>(pos >> 8), static_cast<uint8_t>(pos));
        for (uint16_t i = 0; i < regs.cx; ++i) {
            SetByte(FrameSegment(), static_cast<uint16_t>(off + 2 * i), al);
            if (ah == 0x09) SetByte(FrameSegment(), static_cast<uint16_t>(off + 2 * i + 1), bl);
        }
        return;
    }
    case VIDEO_SET_BORDER:
        if (bh == 0) video.border = static_cast<uint8_t>(bl & 0x0F);
        return;
    case 0x0E:
        Teletype(al);
        return;
    case VIDEO_CURRENT_MODE:
        regs.ax = static_cast<uint16_t>((Columns() << 8) | BdaByte(BDA_VIDEO_MODE));
        regs.bx = static_cast<uint16_t>((BdaByte(BDA_ACTIVE_PAGE) << 8) | bl);
        return;
    case 0x11:
        switch (al) {
        case 0x11: case 0x01: SetRowsInternal(28); return;
        case 0x12: case 0x02: SetRowsInternal(50); return;
        case 0x14: case 0x04: SetRowsInternal(25); return;
        case 0x30:
            regs.cx = Bda(BDA_CHARACTER_HEIGHT);
            regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | BdaByte(BDA_ROWS_MINUS_ONE));
            return;
        default: return;
        }
    case 0x12:
        if (bl == 0x10) {
            regs.bx = static_cast<uint16_t>((video.monochrome ? 0x0100 : 0x0000) | 0x0003);
            regs.cx = 0x0009;
        }
        return;
    case 0x1A:
        if (al == 0) {
            regs.ax = 0x001A;
            regs.bx = video.monochrome ? 0x0007 : 0x0008;
        }
        return;
    default: return;
    }
}

}  // namespace sim

using namespace sim;

void SimSetVideoMode(uint8_t mode, uint8_t rows) {
    SetVideoModeInternal(mode, true);
    if (rows != 25) SetRowsInternal(rows);
}

static uint16_t VisibleCell(int row1, int column1) {
    return static_cast<uint16_t>(Bda(BDA_PAGE_OFFSET) + ((row1 - 1) * Columns() + (column1 - 1)) * 2);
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

uint8_t* SimFrameBuffer() { return Mem(Linear(FrameSegment(), Bda(BDA_PAGE_OFFSET))); }
int SimScreenRows() { return Rows(); }
int SimScreenColumns() { return Columns(); }
int SimCursorRow() { return Byte(BIOS_DATA_SEGMENT, static_cast<uint16_t>(BDA_CURSOR_POSITIONS + 1 + 2 * Byte(BIOS_DATA_SEGMENT, BDA_ACTIVE_PAGE))); }
int SimCursorColumn() { return Byte(BIOS_DATA_SEGMENT, static_cast<uint16_t>(BDA_CURSOR_POSITIONS + 2 * Byte(BIOS_DATA_SEGMENT, BDA_ACTIVE_PAGE))); }
uint16_t SimCursorShape() { return Bda(BDA_CURSOR_SHAPE); }
uint8_t SimVideoMode() { return Byte(BIOS_DATA_SEGMENT, BDA_VIDEO_MODE); }
uint8_t SimBorderColour() { return video.border; }
int SimVideoModeSets() { return video.modeSets; }
