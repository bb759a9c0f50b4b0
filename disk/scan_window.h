// The scanning window, and its progress line, on which the directories of a
// large tree are shown as the walk searches them.
#pragma once

#include <stdint.h>

#include "screen/progress_line.h"
#include "services/runtime/text.h"

// Over the blinking label, 30 cells from row 11, column 22; a longer name
// keeps 25 characters and "...". Before the first name the label covers the
// whole width.
constexpr ProgressLine SCAN_PROGRESS_LINE{.row = 11, .column = 22, .width = 30, .keptChars = 25, .shownChars = 30};

// What one walk has shown; each walk starts with a fresh record.
struct ScanProgress {
    ProgressLine line = SCAN_PROGRESS_LINE;
    int32_t directoriesFound = 0;
};

void ShowScanWindow();
// The title of both pop-up windows: its label, the current directory and a
// blank before the corner.
Text DirectoryTitle(const char* label);
// The walk says where it is: the directory it searches, each time it enters
// one and each time it finds a subdirectory there, with the count found so
// far. Every entry ends with a backslash.
void ShowScanProgress(ScanProgress& progress, const Text& directory, int32_t directoriesFound);
