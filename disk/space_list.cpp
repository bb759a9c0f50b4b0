// Where the space went: the largest subdirectories of a directory, walked
// down into and back up from, and the ten largest files of the tree, in a
// framed window over the report.
#include "disk/space_list.h"

#include <stdint.h>
#include <string.h>

#include "disk/drive_queries.h"
#include "disk/usage_report.h"
#include "platform/dos_bios.h"
#include "screen/framed_window.h"
#include "services/console/console.h"
#include "services/console/keys.h"
#include "services/runtime/number_format.h"
#include "services/runtime/text_functions.h"

namespace {

// The window covers the report: 16 lines from row 4, a divider and the keys.
constexpr int16_t TOP = 3;
constexpr int16_t LEFT = 3;
constexpr int16_t RIGHT = 78;
constexpr int16_t ROWS = 16;
constexpr int16_t DIVIDER_ROW = TOP + 1 + ROWS;
constexpr int16_t KEYS_ROW = DIVIDER_ROW + 1;
constexpr int16_t BOTTOM = KEYS_ROW + 1;
constexpr int16_t TEXT_COLUMN = LEFT + 2;
constexpr int16_t NAME_COLUMNS = 12;
constexpr int16_t PATH_COLUMNS = 44;
constexpr int16_t BAR_CELLS = 20;
constexpr int16_t CURRENT_DRIVE = 0;

constexpr const char* BYTES_MASK = "###,###,###,###";
constexpr const char* COUNT_MASK = "#######";
constexpr int16_t FULL_CELL = 0xDB;
constexpr int16_t EMPTY_CELL = 0xB0;

constexpr uint8_t BACKSPACE = 8;
constexpr uint8_t TAB = 9;
constexpr uint8_t ENTER = 13;
constexpr uint8_t ESCAPE = 27;

struct ListView {
    DirectoryList* list;
    const ScanTotals* totals;
    int64_t diskBytes;
    uint32_t directory;
    DirectoryFigures listed;
    Children children;
    int64_t hereBytes;  // the directory's own files
    bool herePartial;   // a lower bound
    bool files;
    int16_t order[LARGEST_FILE_COUNT];  // the largest files, largest first
    int32_t lines;
    int32_t selected;
    int32_t top;
};

// One line of the window, made in place over `LINE_COLUMNS` spaces: each
// piece takes its field from where the last one ended; what would run past
// the window is cut.
constexpr int16_t LINE_COLUMNS = RIGHT - TEXT_COLUMN - 1;
struct ListLine {
    Text cells;
    int16_t end;
};

ListLine BlankLine() { return {Spaces(LINE_COLUMNS), 0}; }

// The first `count` bytes, or as many as the field of `columns` holds.
void PutField(ListLine& line, const uint8_t* bytes, int16_t count, int16_t columns) {
    if (count > columns) count = columns;
    int16_t room = static_cast<int16_t>(LINE_COLUMNS - line.end);
    if (count > room) count = room;
    if (count > 0) memcpy(line.cells.Bytes() + line.end, bytes, static_cast<size_t>(count));
    line.end = static_cast<int16_t>(line.end + columns);
}

void Put(ListLine& line, const Text& piece) { PutField(line, piece.Bytes(), piece.Length(), piece.Length()); }

void PutAscii(ListLine& line, const char* ascii) {
    int16_t length = static_cast<int16_t>(strlen(ascii));
    PutField(line, reinterpret_cast<const uint8_t*>(ascii), length, length);
}

// The bytes, "+" when they are a lower bound, and the share of the disk.
void PutFigures(ListLine& line, const ListView& view, int64_t bytes, bool partial) {
    Put(line, FormatNumber(BYTES_MASK, static_cast<double>(bytes)));
    PutAscii(line, partial ? "+ " : "  ");
    Put(line, FormatPercent(bytes, view.diskBytes));
    PutAscii(line, "%");
}

Text FilePath(const ListView& view, int16_t slot) {
    const LargeFile& file = view.totals->largest.files[slot];
    Text path = RecordPath(*view.list, file.directory);
    const void* nul = memchr(file.name, 0, sizeof file.name);
    int16_t length = nul == nullptr ? static_cast<int16_t>(sizeof file.name)
                                    : static_cast<int16_t>(static_cast<const uint8_t*>(nul) - file.name);
    path += Text(file.name, length);
    return path;
}

// A path too long for its field keeps both ends.
void PutFileLine(ListLine& line, const ListView& view, int32_t at) {
    int16_t slot = view.order[at];
    Text path = FilePath(view, slot);
    int16_t length = path.Length();
    if (length <= PATH_COLUMNS) {
        PutField(line, path.Bytes(), length, PATH_COLUMNS);
    } else {
        constexpr int16_t HEAD = (PATH_COLUMNS - 3) / 2;
        constexpr int16_t TAIL = PATH_COLUMNS - 3 - HEAD;
        PutField(line, path.Bytes(), HEAD, HEAD);
        PutAscii(line, "...");
        PutField(line, path.Bytes() + length - TAIL, TAIL, TAIL);
    }
    ++line.end;
    PutFigures(line, view, view.totals->largest.files[slot].bytes, false);
}

// One routine for its four callers (measured: fewer bytes than inlined).
__attribute__((noinline)) uint32_t ChildRecord(const ListView& view, int32_t line) {
    return IndexEntry(*view.list, view.children.first + static_cast<uint32_t>(line - 1));
}

// Line 0 is the directory's own files, then its children as sorted, each
// with a bar of its share of the directory's tree and its directory count.
void PutDirectoryLine(ListLine& line, const ListView& view, int32_t at) {
    DirectoryFigures figures = {view.hereBytes, 0, view.herePartial, false};
    if (at > 0) {
        uint32_t record = ChildRecord(view, at);
        Text name = RecordName(*view.list, record);
        PutField(line, name.Bytes(), name.Length(), NAME_COLUMNS);
        figures = ReadFigures(*view.list, record);
    } else {
        PutAscii(line, "files here");
        line.end = NAME_COLUMNS;
    }
    int16_t cells = 0;
    if (view.listed.bytes > 0) {
        cells = static_cast<int16_t>(BAR_CELLS * static_cast<double>(figures.bytes) / static_cast<double>(view.listed.bytes) + 0.5);
    }
    ++line.end;
    PutFigures(line, view, figures.bytes, figures.partial);
    ++line.end;
    uint8_t bar[BAR_CELLS];
    memset(bar, FULL_CELL, static_cast<size_t>(cells));
    memset(bar + cells, EMPTY_CELL, static_cast<size_t>(BAR_CELLS - cells));
    PutField(line, bar, BAR_CELLS, BAR_CELLS);
    if (at > 0) Put(line, FormatNumber(COUNT_MASK, figures.directories + 1.0));
}

void PutDecimal(char* into, int16_t& count, int32_t value) { count = static_cast<int16_t>(count + WriteDecimal(value, into + count)); }

void DrawLines(const ListView& view) {
    for (int16_t row = 0; row < ROWS; ++row) {
        int32_t at = view.top + row;
        ListLine line = BlankLine();
        if (at < view.lines) {
            if (view.files) PutFileLine(line, view, at);
            else PutDirectoryLine(line, view, at);
        }
        bool selected = at == view.selected;
        SetColour(selected ? WHITE : BLUE, selected ? BLUE : LIGHT_GREY);
        PrintAt(static_cast<int16_t>(TOP + 1 + row), TEXT_COLUMN, line.cells);
    }
    // The keys, and at the right end which lines are shown of how many.
    char where[3 * DECIMAL_CHARS + 5];
    int16_t whereChars = 0;
    PutDecimal(where, whereChars, view.top + 1);
    where[whereChars++] = '-';
    PutDecimal(where, whereChars, view.top + ROWS < view.lines ? view.top + ROWS : view.lines);
    memcpy(where + whereChars, " of ", 4);
    whereChars = static_cast<int16_t>(whereChars + 4);
    PutDecimal(where, whereChars, view.lines);
    ListLine keys = BlankLine();
    PutAscii(keys, view.files ? "<Tab> Directories  <Esc> Report" : "<Enter> Open  <Bksp> Up  <Tab> Files  <Esc> Report");
    keys.end = static_cast<int16_t>(LINE_COLUMNS - whereChars);
    PutField(keys, reinterpret_cast<const uint8_t*>(where), whereChars, whereChars);
    SetColour(DARK_GREY, LIGHT_GREY);
    PrintAt(KEYS_ROW, TEXT_COLUMN, keys.cells);
}

void DrawWindow(const ListView& view) {
    SetColour(RED, LIGHT_GREY);
    Text title = " ";
    title += view.files ? Text("Largest files") : DirectoryPath(*view.list, view.directory);
    title += ' ';
    DrawFrame(TOP, LEFT, BOTTOM, RIGHT, title);
    DrawDivider(DIVIDER_ROW, LEFT, RIGHT);
    DrawLines(view);
}

// The selection on the line of `selectedRecord` among the children, else on
// the first line.
void OpenDirectory(ListView& view, uint32_t record, uint32_t selectedRecord) {
    view.directory = record;
    view.listed = ReadFigures(*view.list, record);
    view.children = SortedChildren(*view.list, record);
    view.lines = static_cast<int32_t>(view.children.count) + 1;
    view.selected = 0;
    view.hereBytes = view.listed.bytes;
    for (int32_t line = 1; line < view.lines; ++line) {
        uint32_t child = ChildRecord(view, line);
        view.hereBytes -= ReadFigures(*view.list, child).bytes;
        if (child == selectedRecord) view.selected = line;
    }
    // A tree whose sum stopped at the pool's 32 bits leaves its own files a
    // lower bound (never more than they are, since a child's sum stops at
    // the same bound), and one under the children's at least none, so that
    // the bar of line 0 keeps to its cells.
    view.herePartial = view.listed.refused || (view.listed.partial && view.listed.bytes >= 0xFFFFFFFFll);
    if (view.hereBytes < 0) view.hereBytes = 0;
    view.top = view.selected < ROWS ? 0 : view.selected - ROWS / 2;
}

// Largest first; of equal sizes the path first in byte order.
void OrderFiles(ListView& view) {
    const LargestFiles& largest = view.totals->largest;
    for (int16_t i = 0; i < largest.count; ++i) {
        int16_t j = i;
        for (; j > 0; --j) {
            const LargeFile& before = largest.files[view.order[j - 1]];
            if (before.bytes > largest.files[i].bytes) break;
            if (before.bytes == largest.files[i].bytes && FilePath(view, view.order[j - 1]) < FilePath(view, i)) break;
            view.order[j] = view.order[j - 1];
        }
        view.order[j] = i;
    }
}

int32_t Clamped(int32_t line, int32_t lines) {
    if (line >= lines) line = lines - 1;
    return line < 0 ? 0 : line;
}

}  // namespace

// Compiled apart from the activation, its one caller: folded into it at the
// link, it took more bytes than the call.
__attribute__((noinline)) void ShowSpaceList(DirectoryList& list, const ScanTotals& totals) {
    SumSubtrees(list);
    ListView view = {};
    view.list = &list;
    view.totals = &totals;
    view.diskBytes = DriveTotalBytes(CURRENT_DRIVE);
    OrderFiles(view);
    OpenDirectory(view, 0, 0);
    DrawWindow(view);
    for (;;) {
        Text key = ReadKey();
        if (key.IsEmpty()) continue;
        uint8_t character = key.At(0);
        uint8_t scan = key.Length() > 1 ? key.At(1) : 0;
        int32_t selected = view.selected;
        if (character == ESCAPE) return;
        if (character == TAB) {
            view.files = !view.files;
            if (view.files) {
                view.lines = view.totals->largest.count;
                view.selected = 0;
                view.top = 0;
            } else {
                OpenDirectory(view, view.directory, 0);
            }
            DrawWindow(view);
            continue;
        }
        if (!view.files && character == ENTER && selected > 0) {
            OpenDirectory(view, ChildRecord(view, selected), 0);
            DrawWindow(view);
            continue;
        }
        if (!view.files && (character == BACKSPACE || scan == SCAN_LEFT) && view.directory != 0) {
            OpenDirectory(view, ParentRecord(list, view.directory), view.directory);
            DrawWindow(view);
            continue;
        }
        if (character != 0) continue;
        if (scan == SCAN_UP) --selected;
        else if (scan == SCAN_DOWN) ++selected;
        else if (scan == SCAN_PAGE_UP) selected -= ROWS;
        else if (scan == SCAN_PAGE_DOWN) selected += ROWS;
        else if (scan == SCAN_HOME) selected = 0;
        else if (scan == SCAN_END) selected = view.lines - 1;
        else continue;
        view.selected = Clamped(selected, view.lines);
        if (view.selected < view.top) view.top = view.selected;
        if (view.selected >= view.top + ROWS) view.top = view.selected - ROWS + 1;
        DrawLines(view);
    }
}
