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

constexpr uint8_t REMOVAL_KEY = 'U';

// Enter opens the list over the report, which comes back as it was at the
// list's Esc; every other key, extended keys included, is taken and dropped.
// True when the key that closed the report is the removal's.
bool AwaitReportKey() {
    for (;;) {
        Text& key = programState.reportKey;
        key = UpperCase(ReadKey());
        int16_t code = CharCodeOrMinusOne(key);
        if (code == ESCAPE_CODE) return false;
        if (key.Length() == 1 && code == REMOVAL_KEY) return true;
        if (code != ENTER_CODE) continue;
        SavedScreen report;
        SaveScreen(report);
        ShowSpaceList(directoryList, scanTotals);
        RestoreScreen(report);
    }
}

}  // namespace

// A Ctrl+Break ends the program at once: the screen goes back as for Esc,
// to the program interrupted or to the shell.
__attribute__((noinline)) void SaveUserScreen(SavedScreen& screen) {
    SaveScreen(screen);
    KeepScreenForBreak(&screen.image, screen.cursorRow, screen.cursorColumn);
}

__attribute__((noinline)) void RestoreUserScreen(const SavedScreen& screen) {
    RestoreScreen(screen);
    KeepScreenForBreak(nullptr, 0, 0);
}

ActivationOutcome RunActivation() {
    SavedScreen& screen = programState.popupScreen;
    SaveUserScreen(screen);
    if (!programState.residentMode) ShowMakerLine(MAKER_ROW_UNDER_SCAN);
    ShowScanWindow();
    ScanDirectoryTree();
    // An abandoned scan closed no report: the key kept from an earlier one
    // (a refused U, say) is not this activation's answer.
    bool removal = false;
    if (CharCodeOrMinusOne(scanTotals.scanKey) != ESCAPE_CODE) {
        if (!programState.residentMode) ShowMakerLine(MAKER_ROW_UNDER_REPORT);
        ShowUsageReport(scanTotals, programState.residentMode);
        removal = AwaitReportKey();
    }
    RestoreUserScreen(screen);

    if (removal) return ActivationOutcome::Uninstall;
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
