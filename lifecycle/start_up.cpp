// Start-up: the command line, the start directory, a work directory with room
// for the screen image where the image can be written, and the image itself.
// Runs once per program start.
#include "lifecycle/start_up.h"

#include "disk/drive_queries.h"
#include "lifecycle/program.h"
#include "lifecycle/program_state.h"
#include "lifecycle/switches.h"
#include "screen/saved_screen.h"
#include "services/console/console.h"
#include "services/console/memory_window.h"
#include "services/console/speaker.h"
#include "services/dos/dos_drives.h"
#include "services/dos/dos_files.h"
#include "services/dos/dos_process.h"
#include "services/runtime/text_functions.h"

namespace {

constexpr int16_t DRIVE_LIST_ENTRY_CHARS = 3;  // letter, colon, blank

// DOS takes a drive letter in either case (SET TEMP=c:\temp is common); the
// drive number is counted from the upper-case one.
void UpperCaseDrive(Text& path) {
    if (path.Length() >= 2 && path.At(1) == ':') path.Bytes()[0] = UpperAscii(path.At(0));
}

// The screen image written under `directory` when its drive has room and DOS
// lets the file be made there; `shortLetter` names the drive when it had no
// room, so that the last resort does not ask it again.
bool TakeWorkDirectory(const Text& directory, uint8_t& shortLetter) {
    // The 1-based drive number of the path's first character; anything but an
    // upper-case letter gives a number DOS rejects.
    uint8_t letter = directory.At(0);
    if (DriveFreeBytes(static_cast<int16_t>(letter - 'A' + 1)) < MIN_WORK_FREE_BYTES) {
        shortLetter = letter;
        return false;
    }
    Text path = directory + "\\SCREEN.IMG";
    if (!WriteScreenImage(path)) return false;
    programState.workDirectory = directory;
    programState.screenImagePath = path;
    return true;
}

// Floppy drives are never offered as work directories: a query of an empty
// or phantom drive stops for the user, and the image has no place on a
// removable diskette.
bool IsFloppyLetter(uint8_t letter) {
    return letter == 'A' || letter == 'B';
}

}  // namespace

void StartUp() {
    SetTextMode();
    programState.commandTail = UpperCase(CommandTail());
    programState.residentMode = HandleSwitches(programState.commandTail) ? -1 : 0;
    programState.startDirectory = CurrentDirectory(Text());
    ChooseWorkDirectory(ValidDriveList());
}

void ChooseWorkDirectory(const Text& validDrives) {
    const Text& startDirectory = programState.startDirectory;
    Text candidate = EnvironmentValue("TEMP=");
    if (candidate.IsEmpty()) candidate = EnvironmentValue("TMP=");
    UpperCaseDrive(candidate);
    if (candidate.IsEmpty()) candidate = startDirectory;
    if (!DirectoryExists(candidate)) candidate = startDirectory;

    // A candidate without room, or where the file cannot be made, gives way
    // to the next.
    uint8_t shortLetters[2] = {0, 0};
    if (TakeWorkDirectory(candidate, shortLetters[0])) return;
    if (TakeWorkDirectory(startDirectory, shortLetters[1])) return;

    // Last resort: the root of any other fixed drive.
    const uint8_t* drive = validDrives.Bytes();
    for (const uint8_t* end = drive + validDrives.Length(); drive < end; drive += DRIVE_LIST_ENTRY_CHARS) {
        uint8_t letter = drive[0];
        if (IsFloppyLetter(letter) || letter == shortLetters[0] || letter == shortLetters[1]) continue;
        const uint8_t root[] = {letter, drive[1], '\\'};
        uint8_t ignored;
        if (TakeWorkDirectory(Text(root, sizeof root), ignored)) return;
    }

    Beep();
    EndWithFailureLine("<<ERROR>> Not Enough Disk Space");
}

int16_t WriteScreenImage(const Text& path) {
    SetMemorySegment(FrameBufferSegment());
    bool written = TrySaveMemoryImage(path, 0, SCREEN_IMAGE_BYTES);
    UseDataSegment();
    return written ? -1 : 0;
}
