// Start-up: the command line, the start directory, a work directory with room
// for the screen image where the image can be written, and the image itself.
// Runs once per program start.
#include "lifecycle/start_up.h"

#include "disk/drive_queries.h"
#include "lifecycle/program.h"
#include "lifecycle/program_state.h"
#include "lifecycle/switches.h"
#include "screen/saved_screen.h"
#include "screen/text_utilities.h"
#include "services/console/console.h"
#include "services/console/memory_window.h"
#include "services/console/speaker.h"
#include "services/dos/dos_drives.h"
#include "services/dos/dos_files.h"
#include "services/dos/dos_process.h"
#include "services/runtime/program_end.h"
#include "services/runtime/text_functions.h"

namespace {

constexpr int16_t DRIVE_LIST_ENTRY_CHARS = 3;  // letter, colon, blank

// 1-based drive number of a path's first character; anything but an
// upper-case letter gives a number DOS rejects.
int16_t DriveNumberOf(const Text& directory) {
    return static_cast<int16_t>(CharCode(directory) - 64);
}

bool HasRoomForWorkFiles(const Text& directory) {
    return DriveFreeBytes(DriveNumberOf(directory)) >= MIN_WORK_FREE_BYTES;
}

// DOS takes a drive letter in either case (SET TEMP=c:\temp is common); the
// drive number is counted from the upper-case one.
Text WithUpperCaseDrive(const Text& path) {
    Text upper = path;
    if (upper.Length() >= 2 && upper.At(1) == ':') upper.Bytes()[0] = UpperAscii(upper.At(0));
    return upper;
}

// The screen image written under `directory` when its drive has room and DOS
// lets the file be made there; `shortLetter` names the drive when it had no
// room, so that the last resort does not ask it again.
bool TakeWorkDirectory(const Text& directory, uint8_t& shortLetter) {
    if (!HasRoomForWorkFiles(directory)) {
        shortLetter = static_cast<uint8_t>(CharCode(directory));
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
    programState.startDirectory = CurrentDirectory("");
    ChooseWorkDirectory(ValidDriveList());
}

void ChooseWorkDirectory(const Text& validDrives) {
    const Text& startDirectory = programState.startDirectory;
    Text candidate = EnvironmentValue("TEMP=");
    if (candidate.IsEmpty()) candidate = EnvironmentValue("TMP=");
    candidate = WithUpperCaseDrive(candidate);
    if (candidate.IsEmpty()) candidate = startDirectory;
    if (!DirectoryExists(candidate)) candidate = startDirectory;

    // A candidate without room, or where the file cannot be made, gives way
    // to the next.
    uint8_t shortLetters[2] = {0, 0};
    if (TakeWorkDirectory(candidate, shortLetters[0])) return;
    if (TakeWorkDirectory(startDirectory, shortLetters[1])) return;

    // Last resort: the root of any other fixed drive.
    for (int16_t at = 1; at <= TextLength(validDrives); at = static_cast<int16_t>(at + DRIVE_LIST_ENTRY_CHARS)) {
        Text root = TextMid(validDrives, at, 2);
        root += '\\';
        uint8_t letter = root.At(0);
        if (IsFloppyLetter(letter) || letter == shortLetters[0] || letter == shortLetters[1]) continue;
        uint8_t ignored = 0;
        if (TakeWorkDirectory(root, ignored)) return;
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
