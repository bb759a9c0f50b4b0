// A line of cells rewritten in place while a long job moves on.
#include "screen/progress_line.h"

#include <string.h>

#include "services/console/console.h"

void ShowOnProgressLine(ProgressLine& line, const uint8_t* text, int16_t length) {
    uint8_t cells[PROGRESS_LINE_MAX_CELLS];
    memset(cells, ' ', static_cast<size_t>(line.width));
    if (length > line.keptChars) {
        memcpy(cells, text, static_cast<size_t>(line.keptChars));
        memcpy(cells + line.keptChars, "...", 3);
        length = static_cast<int16_t>(line.keptChars + 3);
    } else {
        memcpy(cells, text, static_cast<size_t>(length));
    }
    PutCells(line.row, line.column, cells, length > line.shownChars ? length : line.shownChars);
    line.shownChars = length;
}
