// Start-up: the command line, the start directory, a work directory with room
// for the screen image, and the image itself. Runs once per program start.
#include "lifecycle/start_up.h"

#include "disk/drive_queries.h"
#include "lifecycle/program_state.h"
#include "screen/saved_screen.h"
#include "services/console.h"
#include "services/dos_drives.h"
#include "services/dos_files.h"
#include "services/dos_process.h"
#include "services/dos_services.h"
#include "services/text_functions.h"

namespace {

constexpr int16_t DRIVE_LIST_ENTRY_CHARS = 3;  // letter, colon, blank

// 1-based drive number of a path's first character; anything but an
// upper-case letter gives a number DOS rejects.
int16_t DriveNumberOf(const Text& directory) {
    return static_cast<int16_t>(CharCode(directory) - 64);
}

int16_t HasRoomForWorkFiles(const Text& directory) {
    return DriveFreeBytes(DriveNumberOf(directory)) >= MIN_WORK_FREE_BYTES ? -1 : 0;
}

// Floppy drives are never offered as work directories: a query of an empty
// or phantom drive stops for the user, and the image has no place on a
// removable diskette.
int16_t IsFloppyLetter(uint8_t letter) {
    return (letter == 'A' || letter == 'B') ? -1 : 0;
}

}  // namespace

void StartUp() {
    SetTextMode();
    programState.commandTail = UpperCase(CommandTail());
    programState.residentMode = programState.commandTail == Text("/R") ? -1 : 0;
    programState.startDirectory = CurrentDirectory("");
    ChooseWorkDirectory(ValidDriveList());
    programState.screenImagePath = programState.workDirectory + "\\SCREEN.IMG";
    WriteScreenImage(programState.screenImagePath);
}

void ChooseWorkDirectory(const Text& validDrives) {
    const Text& startDirectory = programState.startDirectory;
    Text candidate = EnvironmentValue("TEMP=");
    if (candidate.IsEmpty()) candidate = EnvironmentValue("TMP=");
    if (candidate.IsEmpty()) candidate = startDirectory;
    if (!DirectoryExists(candidate)) candidate = startDirectory;

    if (HasRoomForWorkFiles(candidate)) {
        programState.workDirectory = candidate;
        return;
    }
    uint8_t firstTried = static_cast<uint8_t>(CharCode(candidate));
    if (HasRoomForWorkFiles(startDirectory)) {
        programState.workDirectory = startDirectory;
        return;
    }

    // Last resort: the root of any other fixed drive that has room.
    uint8_t startLetter = static_cast<uint8_t>(CharCode(startDirectory));
    for (int16_t at = 1; at <= TextLength(validDrives); at = static_cast<int16_t>(at + DRIVE_LIST_ENTRY_CHARS)) {
        Text root = TextMid(validDrives, at, 2) + "\\";
        uint8_t letter = root.At(0);
        // The drives of both attempts were just found short.
        if (IsFloppyLetter(letter) || letter == firstTried || letter == startLetter) continue;
        if (HasRoomForWorkFiles(root)) {
            programState.workDirectory = root;
            return;
        }
    }

    Beep();
    PrintText("<<ERROR>> Not Enough Disk Space");
    EndLine();
    TerminateProgram(FAILURE_EXIT_CODE);
}

void WriteScreenImage(const Text& path) {
    SetMemorySegment(FrameBufferSegment());
    SaveMemoryImage(path, 0, SCREEN_IMAGE_BYTES);
    UseDataSegment();
}
