// The scanning window, and its progress line, on which the directories of a
// large tree are shown as the walk searches them.
#include "disk/scan_window.h"

#include "screen/framed_window.h"
#include "screen/window_lines.h"
#include "services/console/console.h"
#include "services/dos/dos_drives.h"
#include "services/runtime/text_functions.h"

namespace {

// Small trees finish before a moving name could be read; a tree is known to
// be large once that many directories have been found.
constexpr int32_t PROGRESS_MIN_SUBDIRECTORIES = 6;

// The last line only places the cursor: the directories shown over the
// label leave it alone, so it waits after the line, out of the way of the
// names, in their colour.
constexpr WindowLine SCAN_WINDOW_LINES[] = {
    {12, 46, RED, LIGHT_GREY, " [Esc = Exit] ", false},
    {11, 22, DARK_GREY + BLINKING, LIGHT_GREY, "Scanning Directory", false},
    {SCAN_PROGRESS_LINE.row, SCAN_PROGRESS_LINE.column + SCAN_PROGRESS_LINE.width, BLUE, LIGHT_GREY, "", false},
};

}  // namespace

// The title names the directory where it truly is: a SUBST or redirected
// drive's own place.
Text DirectoryTitle(const char* label) {
    Text title = label;
    Text directory = CurrentDirectory("");
    LongPath(directory, true);
    title += directory;
    title += ' ';
    return title;
}

void ShowScanWindow() {
    SetColour(RED, LIGHT_GREY);
    DrawFrame(10, 20, 12, 60, DirectoryTitle(" Directory "));
    DrawWindowLines(SCAN_WINDOW_LINES);
}

// Once the tree is known large, each directory is shown as the walk enters
// it, and the one it searches at the moment that becomes known. A call that
// brings no new find is the walk entering its next directory. The closing
// "\" is left out unless it is a root's. Where DOS has long names the
// directory is named by them, on its drive as the walk sees it.
void ShowScanProgress(ScanProgress& progress, const Text& directory, int32_t directoriesFound) {
    bool entering = directoriesFound == progress.directoriesFound;
    progress.directoriesFound = directoriesFound;
    if (entering ? directoriesFound < PROGRESS_MIN_SUBDIRECTORIES : directoriesFound != PROGRESS_MIN_SUBDIRECTORIES) {
        return;
    }
    int16_t length = static_cast<int16_t>(directory.Length() - 1);
    if (length > 0 && directory.Bytes()[length - 1] == ':') ++length;
    Text shown = TextLeft(directory, length);
    LongPath(shown, false);
    ShowOnProgressLine(progress.line, shown.Bytes(), static_cast<int16_t>(shown.Length()));
}
