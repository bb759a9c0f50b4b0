// The simulated text screen drawn in the terminal: only the cells that changed
// since the last frame, PC attributes as ANSI colours, the BIOS cursor.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct ScreenView {
    const uint8_t* cells = nullptr;  // character, attribute pairs, row by row
    int rows = 25;
    int columns = 80;
    int cursorRow = 0;  // 0-based, as the BIOS keeps it
    int cursorColumn = 0;
    bool cursorVisible = true;
    int terminalRows = 25;
    int terminalColumns = 80;
};

struct ScreenPainter {
    std::vector<uint16_t> shown;  // character | attribute << 8 as last drawn
    int rows = 0;
    int columns = 0;
    int terminalRows = 0;
    int terminalColumns = 0;
    int cursorRow = -1;
    int cursorColumn = -1;
    bool cursorVisible = false;
};

// The SGR sequence for a PC attribute byte: foreground (bright via 90-97),
// background 40-47, blink as SGR 5.
std::string AttributeSequence(uint8_t attribute);
// Terminal output that brings the terminal from what `painter` last drew to
// `view`; empty when nothing changed.
std::string PaintScreen(ScreenPainter& painter, const ScreenView& view);
// The next frame draws every cell (after a resize or anything else that may
// have spoiled the terminal's content).
void ForgetPaintedScreen(ScreenPainter& painter);
