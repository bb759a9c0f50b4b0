// Drives and current directories.
#include "services/dos/dos_drives.h"

#include "services/dos/dos_call.h"
#include "services/dos/dos_paths.h"
#include "services/runtime/fatal_error.h"

namespace {

// Function 47h writes at most 64 bytes, its NUL included; that much of its
// answer is read. DOSBox lets a current directory grow to 79 characters and
// writes it whole, so the buffer has room for that and its NUL.
constexpr uint16_t DIRECTORY_BUFFER_BYTES = 64;
constexpr uint16_t DIRECTORY_ANSWER_ROOM = 80;

uint8_t longPathAnswer[LONG_PATH_BYTES] = {};

uint8_t DefaultDriveLetter() {
    MachineRegisters regs;
    DosCall(DOS_DEFAULT_DRIVE, regs);
    return static_cast<uint8_t>('A' + (regs.ax & 0xFF));
}

}  // namespace

// Function 47h answers without the drive and without the leading "\"; a
// letter outside A-Z is handed on as an invalid drive number (FFh) so that
// DOS, not we, rejects it.
Text CurrentDirectory(const Text& drive) {
    uint8_t letter = drive.IsEmpty() ? DefaultDriveLetter() : UpperAscii(drive.At(0));
    uint8_t buffer[DIRECTORY_ANSWER_ROOM] = {};
    FarAddress at = NearToFar(buffer, DIRECTORY_BUFFER_BYTES);
    MachineRegisters regs{
        .dx = (letter >= 'A' && letter <= 'Z') ? static_cast<uint16_t>(letter - 'A' + 1) : uint16_t{0xFF},
        .si = at.offset,
        .ds = at.segment,
    };
    if (!DosCall(DOS_CURRENT_DIRECTORY, regs)) FailDosCall(regs);
    uint16_t length = 0;
    while (length < DIRECTORY_BUFFER_BYTES && buffer[length] != 0) ++length;
    uint8_t head[3] = {letter, ':', '\\'};
    return Text(head, 3) + Text(buffer, length);
}

void LongPath(Text& path, bool truePath) {
    // Asked on each directory of a large tree's walk: nothing is made where
    // DOS is known to have no long names.
    if (LongNamesMissing()) return;
    Text asciiz = AsciizPath(path);
    FarAddress from = NearToFar(asciiz.Bytes(), static_cast<uint16_t>(asciiz.Length()));
    FarAddress into = NearToFar(longPathAnswer, sizeof longPathAnswer);
    uint16_t form = truePath ? DOS_LONG_FORM : DOS_LONG_FORM | DOS_KEEP_SUBST_DRIVE << 8;
    MachineRegisters regs{.cx = form, .si = from.offset, .di = into.offset, .ds = from.segment, .es = into.segment};
    if (LongNameCall(DOS_LONG_PATH_NAME, regs)) path = Text(reinterpret_cast<const char*>(longPathAnswer));
}

// Function 0Eh never fails: it ignores a drive that does not exist and
// answers the count of logical drives (LASTDRIVE, at least 5 from DOS 3.0
// on), so a letter below that count but without a drive silently leaves the
// default drive as it was.
void ChangeDrive(const Text& drive) {
    if (drive.IsEmpty()) FatalError(ERROR_ILLEGAL_ARGUMENT);
    uint8_t letter = UpperAscii(drive.At(0));
    if (letter < 'A' || letter > 'Z') FatalError(ERROR_ILLEGAL_ARGUMENT);
    uint16_t number = static_cast<uint16_t>(letter - 'A');
    MachineRegisters regs{.dx = number};
    DosCall(DOS_SELECT_DRIVE, regs);
    if (number >= (regs.ax & 0xFF)) FatalError(ERROR_ILLEGAL_ARGUMENT);
}
