#include "frontend/screen_painter.h"

#include "frontend/cp437.h"

namespace {

// PC colour order (blue, green, cyan, red, ...) to the ANSI order (red, green, yellow, blue, ...).
constexpr int ANSI_OF_PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

void AppendCursorMove(std::string& out, int row0, int column0) {
    out += "\x1b[";
    AppendNumber(out, row0 + 1);
    out += ';';
    AppendNumber(out, column0 + 1);
    out += 'H';
}

}  // namespace

std::string AttributeSequence(uint8_t attribute) {
    int foreground = attribute & 0x07;
    bool bright = (attribute & 0x08) != 0;
    int background = (attribute >> 4) & 0x07;
    std::string out = "\x1b[0;";
    AppendNumber(out, (bright ? 90 : 30) + ANSI_OF_PC_COLOUR[foreground]);
    out += ';';
    AppendNumber(out, 40 + ANSI_OF_PC_COLOUR[background]);
    if ((attribute & 0x80) != 0) out += ";5";
    out += 'm';
    return out;
}

void ForgetPaintedScreen(ScreenPainter& painter) {
    painter.shown.clear();
    painter.rows = 0;
    painter.columns = 0;
    painter.cursorRow = -1;
    painter.cursorColumn = -1;
}

std::string PaintScreen(ScreenPainter& painter, const ScreenView& view) {
    bool fresh = painter.rows != view.rows || painter.columns != view.columns ||
                 painter.terminalRows != view.terminalRows || painter.terminalColumns != view.terminalColumns ||
                 painter.shown.size() != static_cast<size_t>(view.rows * view.columns);
    std::string out;
    if (fresh) {
        painter.shown.assign(static_cast<size_t>(view.rows * view.columns), 0);
        painter.rows = view.rows;
        painter.columns = view.columns;
        painter.terminalRows = view.terminalRows;
        painter.terminalColumns = view.terminalColumns;
        out += "\x1b[0m\x1b[2J";
    }

    int visibleRows = view.rows < view.terminalRows ? view.rows : view.terminalRows;
    int visibleColumns = view.columns < view.terminalColumns ? view.columns : view.terminalColumns;
    int atRow = -1;
    int atColumn = -1;
    int currentAttribute = -1;
    for (int row = 0; row < visibleRows; ++row) {
        for (int column = 0; column < visibleColumns; ++column) {
            size_t index = static_cast<size_t>(row * view.columns + column);
            uint8_t character = view.cells[index * 2];
            uint8_t attribute = view.cells[index * 2 + 1];
            uint16_t cell = static_cast<uint16_t>(character | attribute << 8);
            if (!fresh && painter.shown[index] == cell) continue;
            painter.shown[index] = cell;
            if (row != atRow || column != atColumn) AppendCursorMove(out, row, column);
            if (attribute != currentAttribute) {
                out += AttributeSequence(attribute);
                currentAttribute = attribute;
            }
            AppendCp437AsUtf8(out, character);
            atRow = row;
            atColumn = column + 1;
        }
    }

    bool cursorVisible = view.cursorVisible && view.cursorRow < visibleRows && view.cursorColumn < visibleColumns;
    bool cursorMoved = cursorVisible && (view.cursorRow != painter.cursorRow || view.cursorColumn != painter.cursorColumn);
    if (out.empty() && !cursorMoved && cursorVisible == painter.cursorVisible) return out;

    // The cursor stays hidden while cells are drawn so it does not flicker across the screen.
    std::string frame = "\x1b[?25l" + out;
    if (currentAttribute >= 0) frame += "\x1b[0m";
    if (cursorVisible) {
        AppendCursorMove(frame, view.cursorRow, view.cursorColumn);
        frame += "\x1b[?25h";
    }
    painter.cursorRow = view.cursorRow;
    painter.cursorColumn = view.cursorColumn;
    painter.cursorVisible = cursorVisible;
    return frame;
}
