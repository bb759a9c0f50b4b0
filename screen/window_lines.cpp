// A window's texts as a table of lines, each placed, coloured and printed in
// turn.
#include "screen/window_lines.h"

#include "screen/text_utilities.h"
#include "services/console/console.h"

void DrawWindowLines(const WindowLine* lines, int16_t count, const Text* madeTexts) {
    for (const WindowLine* line = lines; line < lines + count; ++line) {
        SetColour(line->foreground, line->background);
        if (line->row != FOLLOW_ON) MoveCursor(line->row, line->column);
        if (line->text == nullptr) PrintText(*madeTexts++);
        else if (line->text[0] != 0) PrintAscii(line->text);
        if (line->lineEnd) EndLine();
    }
}
