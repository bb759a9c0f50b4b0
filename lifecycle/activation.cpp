// One pop-up: the user's screen saved, the tree scanned and reported, the
// list of where the space went opened from the report by Enter, the report
// closed by Esc or U, the screen put back.
#include "lifecycle/activation.h"

#include <stdint.h>

#include "disk/directory_walk.h"
#include "disk/scan_window.h"
#include "disk/space_list.h"
#include "disk/usage_report.h"
#include "lifecycle/program_state.h"
#include "screen/saved_screen.h"
#include "services/console/keyboard_hook.h"
#include "services/console/keys.h"
#include "services/dos/dos_files.h"
#include "services/residency/resident.h"
#include "services/runtime/program_end.h"
#include "services/runtime/text_functions.h"

namespace {

constexpr int16_t ESCAPE_CODE = 27;
constexpr int16_t ENTER_CODE = 13;
constexpr int16_t MAKER_ROW_UNDER_SCAN = 13;
constexpr int16_t MAKER_ROW_UNDER_REPORT = 16;
// A search for plain files only: neither hidden nor a directory.
constexpr int16_t PLAIN_FILES = 0;

bool IsRemovalKey(const Text& key) { return key == "U"; }

// Enter opens the list over the report, which comes back as it was at the
// list's Esc; every other key, extended keys included, is taken and dropped.
void AwaitReportKey() {
    for (;;) {
        programState.reportKey = UpperCase(ReadKey());
        int16_t code = CharCodeOrMinusOne(programState.reportKey);
        if (code == ESCAPE_CODE || IsRemovalKey(programState.reportKey)) return;
        if (code != ENTER_CODE) continue;
        SavedScreen report;
        SaveScreen(report);
        ShowSpaceList(directoryList, scanTotals);
        RestoreScreen(report);
    }
}

}  // namespace

ActivationOutcome RunActivation() {
    SavedScreen& screen = programState.popupScreen;
    SaveScreen(screen);
    // A Ctrl+Break ends the program at once: the screen goes back as for Esc,
    // to the program interrupted or to the shell.
    KeepScreenForBreak(&screen.image, screen.cursorRow, screen.cursorColumn);
    if (!programState.residentMode) ShowMakerLine(MAKER_ROW_UNDER_SCAN);
    ShowScanWindow();
    ScanDirectoryTree();
    bool reported = CharCodeOrMinusOne(scanTotals.scanKey) != ESCAPE_CODE;
    if (reported) {
        if (!programState.residentMode) ShowMakerLine(MAKER_ROW_UNDER_REPORT);
        ShowUsageReport(scanTotals, programState.residentMode);
        AwaitReportKey();
    }
    RestoreScreen(screen);
    KeepScreenForBreak(nullptr, 0, 0);

    // An abandoned scan closed no report: the key kept from an earlier one
    // (a refused U, say) is not this activation's answer.
    if (reported && IsRemovalKey(programState.reportKey)) return ActivationOutcome::Uninstall;
    if (programState.residentMode) return ActivationOutcome::SleepAgain;
    return ActivationOutcome::EndRun;
}

// Our own swap file goes with the removal itself, and a copy resident beside
// this run owns the one it sleeps in: its hidden bit alone does not tell, as
// a folder mounted as a drive (DOSBox's) has none. Only with no copy resident
// is a plain file of that name a leftover to delete here.
void FinishProgram() {
    Text swapFile = SWAP_FILE_PATH;
    if (!ProgramIsResident() && !ResidentCopyPresent() && !FindFirstEntry(swapFile, PLAIN_FILES).IsEmpty()) {
        DeleteFiles(swapFile);
    }
    TerminateProgram();
}
