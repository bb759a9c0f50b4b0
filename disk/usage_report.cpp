// The usage report and the maker line under the pop-up windows.
#include "disk/usage_report.h"

#include <stdint.h>
#include <string.h>

#include "disk/drive_queries.h"
#include "disk/scan_window.h"
#include "screen/framed_window.h"
#include "screen/text_utilities.h"
#include "services/console/console.h"
#include "services/dos/dos_drives.h"
#include "services/dos/dos_process.h"
#include "services/runtime/number_format.h"
#include "services/runtime/text_functions.h"

namespace {

constexpr float PERCENT_FLOOR = 0.1f;
constexpr int16_t CURRENT_DRIVE = 0;

constexpr const char* PERCENT_MASK = "##.#";

// Exact for every count a 64-bit sum can reach in practice (below 2^53).
double BytesAsDouble(int64_t bytes) { return static_cast<double>(bytes); }

// The report's figures fit "###,###,###" and "###" on most disks, and then
// the window is exactly the one of old. A larger figure widens its field on
// every line alike (byte counts to "#,###,###,###,###" at least, the count
// to its digits) and the window by as many columns, so that no figure needs
// the "%" of a number too wide for its mask and the frame stays whole.
constexpr int16_t NARROW_BYTES_COLUMNS = 11;
constexpr int16_t WIDE_BYTES_COLUMNS = 17;
constexpr int16_t NARROW_COUNT_COLUMNS = 3;
// As literals, whose tails the link shares with the other masks.
constexpr const char* GROUPED_DIGITS = "###,###,###,###,###,###,###";  // 2^63 and its commas fit
constexpr int16_t GROUPED_DIGITS_CHARS = 27;
constexpr const char* COUNT_DIGITS = "##########";  // any int32_t count
constexpr int16_t COUNT_DIGITS_CHARS = 10;

// The last `columns` characters of a mask of `chars` digits.
Text MaskOf(const char* digits, int16_t chars, int16_t columns) { return Text(digits + (chars - columns)); }

int16_t BytesColumns(double largest) {
    int16_t digits = 1;
    for (double next = 10; largest >= next - 0.5; next *= 10) ++digits;
    int16_t columns = static_cast<int16_t>(digits + (digits - 1) / 3);
    if (columns <= NARROW_BYTES_COLUMNS) return NARROW_BYTES_COLUMNS;
    return columns < WIDE_BYTES_COLUMNS ? WIDE_BYTES_COLUMNS : columns;
}

int16_t CountColumns(int32_t count) {
    int16_t columns = NARROW_COUNT_COLUMNS;
    for (; count >= 1000; count /= 10) ++columns;
    return columns;
}

// "##.#" holds up to 99.9. A larger percentage (an empty disk's free space,
// or on a host a tree that reaches into other file systems) comes back from
// the formatter as "%" and its digits: the percentage fields widen to those
// digits, like the other figures.
constexpr int16_t NARROW_PERCENT_COLUMNS = 4;

int16_t PercentColumns(const Text& percent) { return static_cast<int16_t>(percent.Length() - 1); }

// The percentage of a figure line. The disk's own line says 100.0 without
// computing it; one too wide for its mask shows its digits alone, right-
// aligned like the others.
Text ShownPercent(const int64_t* bytes, int16_t line) {
    Text percent = line == 0 ? Text("100.0") : FormatPercent(bytes[line], bytes[0]);
    if (percent.At(0) == '%') percent.Bytes()[0] = ' ';
    return percent;
}

// The figure lines, top to bottom: a label, the byte count and its
// percentage of the disk. The labels line up after an indent, except the
// last one's, which follows the directory count.
struct FigureLine {
    int16_t row;
    const char* label;
};
constexpr FigureLine FIGURE_LINES[] = {
    {8, "Total Space on Disk: "},
    {9, "Free  Space on Disk: "},
    {11, "  Current Directory: "},
    {12, " Directories use: "},
};
constexpr int16_t FIGURE_LINE_COUNT = 4;
constexpr int16_t TREE_LINE = 3;

constexpr int16_t MAKER_YEAR_COLUMN = 15;
constexpr int16_t MAKER_COLUMN = 21;  // 40 characters centred on the row

}  // namespace

// A drive that reports no size (or an invalid one) gets the floor rather
// than a division by zero.
Text FormatPercent(int64_t part, int64_t total) {
    float percent = PERCENT_FLOOR;
    if (total > 0) {
        double quotient = BytesAsDouble(part) / BytesAsDouble(total);
        percent = static_cast<float>(100.0 * quotient);
    }
    if (percent < PERCENT_FLOOR) percent = PERCENT_FLOOR;
    return FormatNumber(PERCENT_MASK, percent);
}

void ShowUsageReport(const ScanTotals& totals, int16_t residentMode) {
    int64_t bytes[FIGURE_LINE_COUNT] = {DriveTotalBytes(CURRENT_DRIVE), DriveFreeBytes(CURRENT_DRIVE),
                                        totals.startDirectoryBytes, totals.treeBytes};
    int64_t total = bytes[0];
    double largest = BytesAsDouble(total);
    if (BytesAsDouble(totals.treeBytes) > largest) largest = BytesAsDouble(totals.treeBytes);
    int16_t bytesColumns = BytesColumns(largest);
    int16_t countColumns = CountColumns(totals.subdirectoryCount + 1);
    int16_t percentColumns = NARROW_PERCENT_COLUMNS;
    for (int16_t i = 0; i < FIGURE_LINE_COUNT; ++i) {
        int16_t columns = PercentColumns(ShownPercent(bytes, i));
        if (columns > percentColumns) percentColumns = columns;
    }
    int16_t wider = static_cast<int16_t>(bytesColumns - NARROW_BYTES_COLUMNS + countColumns - NARROW_COUNT_COLUMNS +
                                         percentColumns - NARROW_PERCENT_COLUMNS);
    int16_t left = static_cast<int16_t>(18 - wider / 2);
    int16_t right = static_cast<int16_t>(62 + wider - wider / 2);
    Text bytesMask = MaskOf(GROUPED_DIGITS, GROUPED_DIGITS_CHARS, bytesColumns);
    Text indent = Spaces(countColumns - NARROW_COUNT_COLUMNS);

    SetColour(RED, LIGHT_GREY);
    DrawFrame(7, left, 15, right, DirectoryTitle(" Dir: "));
    DrawDivider(10, left, right);
    DrawDivider(13, left, right);
    SetColour(BLUE, LIGHT_GREY);

    Text count = FormatNumber(MaskOf(COUNT_DIGITS, COUNT_DIGITS_CHARS, countColumns), totals.subdirectoryCount + 1);
    for (int16_t i = 0; i < FIGURE_LINE_COUNT; ++i) {
        bool treeLine = i == TREE_LINE;
        PrintAt(FIGURE_LINES[i].row, static_cast<int16_t>(left + 2), treeLine ? count : indent);
        // Anything left out of the listing shows the count as "at least".
        PrintAscii(treeLine && totals.listingTruncated ? "+Directories use: " : FIGURE_LINES[i].label);
        PrintText(FormatNumber(bytesMask, BytesAsDouble(bytes[i])));
        Text percent = ShownPercent(bytes, i);
        PrintText(Spaces(percentColumns + 3 - percent.Length()));
        PrintText(percent);
        PrintAscii("%");
        EndLine();
    }

    SetColour(DARK_GREY, LIGHT_GREY);
    // 40 and 29 characters, centred on the row.
    if (residentMode) {
        MoveCursor(14, 21);
        PrintAscii("<Enter>=List  <Esc>=Exit  <U>=Un-Install");
    } else {
        MoveCursor(14, 27);
        PrintAscii("<Enter> = List   <Esc> = Exit");
    }
    EndLine();
    SetColour(BLUE, LIGHT_GREY);
}

// The year is the date's last four characters, so the line is always 40
// long and stands at the same column.
void ShowMakerLine(int16_t row) {
    Text line = "\x15 KELVORAN (c) YEAR  Disk space report \x15";
    Text date = DateText();
    memcpy(line.Bytes() + MAKER_YEAR_COLUMN, date.Bytes() + date.Length() - 4, 4);
    SetColour(DARK_GREY, BLACK);
    PrintAt(row, MAKER_COLUMN, line);
}
