// The scanning window, the usage report and the maker line under them.
#include "disk/usage_report.h"

#include <stdint.h>

#include "disk/drive_queries.h"
#include "screen/framed_window.h"
#include "screen/text_utilities.h"
#include "services/console.h"
#include "services/dos_drives.h"
#include "services/dos_process.h"
#include "services/number_format.h"
#include "services/text_functions.h"

namespace {

constexpr float PERCENT_FLOOR = 0.1f;
constexpr int16_t CURRENT_DRIVE = 0;

const char BYTES_MASK[] = "###,###,###";
const char PERCENT_MASK[] = "##.#";
const char COUNT_MASK[] = "###";

// Exact for every count a 64-bit sum can reach in practice, and needs no
// 64-bit conversion routine from the run-time.
double BytesAsDouble(int64_t bytes) {
    if (bytes < 0) return -BytesAsDouble(-bytes);
    uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(bytes) >> 32);
    uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(bytes) & 0xFFFFFFFFu);
    return static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
}

void PrintAt(int16_t row, int16_t column, const Text& text) {
    MoveCursor(row, column);
    PrintText(text);
}

// The rest of a figure line from the cursor: the bytes, the gap, the
// percentage and its sign.
void PrintFigures(double bytes, const char* gap, const Text& percent) {
    PrintText(FormatNumber(BYTES_MASK, bytes));
    PrintText(gap);
    PrintText(percent);
    PrintText("%");
    EndLine();
}

Text Divider() { return CharFromCode(0xC3) + RepeatChar(43, 0xC4) + CharFromCode(0xB4); }

}  // namespace

void ShowScanWindow() {
    SetColour(RED, LIGHT_GREY);
    DrawFrame(10, 20, 12, 60, Text(" Directory ") + CurrentDirectory("") + " ");
    PrintAt(12, 46, " [Esc = Exit] ");
    SetColour(DARK_GREY + BLINKING, LIGHT_GREY);
    PrintAt(11, 22, "Scanning Directory");
    SetColour(BLUE, LIGHT_GREY);
}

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
    SetColour(RED, LIGHT_GREY);
    DrawFrame(7, 18, 15, 62, Text(" Dir: ") + CurrentDirectory("") + " ");
    PrintAt(10, 18, Divider());
    PrintAt(13, 18, Divider());
    SetColour(BLUE, LIGHT_GREY);

    int32_t total = DriveTotalBytes(CURRENT_DRIVE);
    int32_t free = DriveFreeBytes(CURRENT_DRIVE);
    Text freeText = FormatPercent(free, total);
    Text startText = FormatPercent(totals.startDirectoryBytes, total);
    Text treeText = FormatPercent(totals.treeBytes, total);

    PrintAt(8, 20, "Total Space on Disk: ");
    PrintFigures(DriveTotalBytes(CURRENT_DRIVE), "  ", "100.0");
    PrintAt(9, 20, "Free  Space on Disk: ");
    PrintFigures(DriveFreeBytes(CURRENT_DRIVE), "   ", freeText);
    PrintAt(11, 20, "  Current Directory: ");
    PrintFigures(BytesAsDouble(totals.startDirectoryBytes), "   ", startText);
    // A listing cut short by the pool shows its count as "at least".
    PrintAt(12, 20, FormatNumber(COUNT_MASK, totals.subdirectoryCount + 1));
    PrintText(totals.listingTruncated ? "+Directories use: " : " Directories use: ");
    PrintFigures(BytesAsDouble(totals.treeBytes), "   ", treeText);

    SetColour(DARK_GREY, LIGHT_GREY);
    Text legend = "<Esc> = Exit";
    if (residentMode) legend += "   <U>=Un-Install";
    PrintAt(14, CentreColumn(legend), legend);
    EndLine();
    SetColour(BLUE, LIGHT_GREY);
}

void ShowMakerLine(int16_t row) {
    Text line = Text("\x15 KELVORAN (c) ") + TextRight(DateText(), 4) + "  Disk space report \x15";
    MoveCursor(row, CentreColumn(line));
    SetColour(DARK_GREY, BLACK);
    PrintText(line);
}
