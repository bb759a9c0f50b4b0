// Drive and disk queries: thin layers over DOS functions 0Eh, 19h, 7303h and
// 36h and over the directory enumeration.
#include "disk/drive_queries.h"

#include <stdint.h>

#include "platform/dos_bios.h"
#include "platform/machine.h"
#include "services/dos/dos_call.h"
#include "services/dos/dos_drives.h"
#include "services/dos/dos_files.h"
#include "services/runtime/text_functions.h"

namespace {

constexpr uint16_t INVALID_DRIVE_ANSWER = 0xFFFF;
constexpr int16_t DRIVE_COUNT = 26;

// The record of INT 21h AX=7303h: its size (which DOS fills in), its
// version, then 32-bit counts, of which the first four are ours.
struct ExtendedSpaceRecord {
    uint16_t sizeBytes = 0;
    uint16_t version = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;
    uint8_t rest[24] = {};
};
static_assert(sizeof(ExtendedSpaceRecord) == 44, "DOS fills 44 bytes");

ExtendedSpaceRecord extendedSpace;
char extendedSpaceDrive[4] = {'C', ':', '\\', 0};

uint8_t DefaultDriveNumber() {
    MachineRegisters regs;
    DosCall(DOS_DEFAULT_DRIVE, regs);
    return static_cast<uint8_t>(regs.ax & 0xFF);
}

// Only the low 16 bits belong to the query: the caller owns the rest.
void StoreLowWord(int32_t& into, uint16_t value) {
    into = static_cast<int32_t>((static_cast<uint32_t>(into) & 0xFFFF0000u) | value);
}

// Function 36h counts in 16 bits and so stops short of 2 GiB; a DOS that
// knows FAT32 (FreeDOS, DOS 7.1 and later) gives the true figures through
// 7303h. A DOS without it returns the call untouched (carry clear, AL = 0):
// only a record that DOS sized counts.
bool QueryExtendedSpace(int16_t drive) {
    uint8_t number = static_cast<uint8_t>(drive & 0xFF);
    if (number > DRIVE_COUNT) return false;  // no letter: function 36h says it is invalid
    extendedSpaceDrive[0] = static_cast<char>('A' + (number == 0 ? DefaultDriveNumber() : number - 1));
    extendedSpace.sizeBytes = 0;
    FarAddress record = NearToFar(&extendedSpace, sizeof extendedSpace);
    MachineRegisters regs{.ax = DOS_FAT32_FREE_SPACE, .cx = sizeof extendedSpace, .di = record.offset,
                          .es = record.segment};
    SetDsDx(regs, extendedSpaceDrive, sizeof extendedSpaceDrive);
    return DosCall(DOS_FAT32_FUNCTIONS, regs) && extendedSpace.sizeBytes != 0;
}

}  // namespace

Text CurrentDriveText() {
    Text drive = Spaces(2);
    uint8_t number = 0;
    QueryCurrentDrive(TextAddress(drive), number);
    return drive;
}

void QueryCurrentDrive(FarAddress twoCharacters, uint8_t& drive) {
    drive = DefaultDriveNumber();
    FarPokeByte(twoCharacters.segment, twoCharacters.offset, static_cast<uint8_t>('A' + drive));
    FarPokeByte(twoCharacters.segment, static_cast<uint16_t>(twoCharacters.offset + 1), ':');
}

void QueryDiskSpace(int16_t drive, int32_t& freeClusters, int32_t& bytesPerSector, int32_t& totalClusters,
                    int32_t& sectorsPerCluster) {
    MachineRegisters regs{.dx = static_cast<uint16_t>(drive & 0xFF)};
    DosCall(DOS_DISK_FREE_SPACE, regs);
    // An invalid drive marks the sectors per cluster and the total clusters
    // and leaves the other two as they were.
    if (regs.ax == INVALID_DRIVE_ANSWER) {
        regs.dx = INVALID_DRIVE_ANSWER;
    } else {
        StoreLowWord(freeClusters, regs.bx);
        StoreLowWord(bytesPerSector, regs.cx);
    }
    StoreLowWord(totalClusters, regs.dx);
    StoreLowWord(sectorsPerCluster, regs.ax);
}

namespace {

// The four figures of one query, each set to 0 first as the query writes
// only their low 16 bits.
struct DiskFigures {
    int32_t freeClusters = 0;
    int32_t bytesPerSector = 0;
    int32_t totalClusters = 0;
    int32_t sectorsPerCluster = 0;
};

DiskFigures QueryFigures(int16_t drive) {
    DiskFigures figures;
    QueryDiskSpace(drive, figures.freeClusters, figures.bytesPerSector, figures.totalClusters,
                   figures.sectorsPerCluster);
    return figures;
}

}  // namespace

namespace {

// Counted in 64 bits: below 2 GiB function 36h is exact on every DOS; a
// larger drive takes 7303h's figures where DOS answers it.
constexpr uint32_t FUNCTION_36H_BYTES = 0x80000000u;
// FreeDOS (OEM number FDh from function 30h) gives as 7303h's total the
// highest cluster number, one more than the clusters the drive has.
constexpr uint8_t FREEDOS_OEM = 0xFD;

uint32_t FreeDosTotalExcess() {
    MachineRegisters regs;
    DosCall(DOS_VERSION, regs);
    return (regs.bx >> 8) == FREEDOS_OEM ? 1 : 0;
}

int64_t DriveBytes(int16_t drive, bool total) {
    if (QueryExtendedSpace(drive)) {
        uint64_t clusterBytes = extendedSpace.sectorsPerCluster * extendedSpace.bytesPerSector;
        if (clusterBytes * extendedSpace.totalClusters >= FUNCTION_36H_BYTES)
            return static_cast<int64_t>(clusterBytes * (total ? extendedSpace.totalClusters - FreeDosTotalExcess()
                                                              : extendedSpace.freeClusters));
    }
    DiskFigures figures = QueryFigures(drive);
    if (figures.sectorsPerCluster == INVALID_DRIVE_ANSWER) return -1;
    uint32_t clusterBytes = static_cast<uint32_t>(figures.sectorsPerCluster * figures.bytesPerSector);
    uint32_t clusters = static_cast<uint32_t>(total ? figures.totalClusters : figures.freeClusters);
    return static_cast<int64_t>(static_cast<uint64_t>(clusterBytes) * clusters);
}

}  // namespace

int64_t DriveFreeBytes(int16_t drive) { return DriveBytes(drive, false); }

int64_t DriveTotalBytes(int16_t drive) { return DriveBytes(drive, true); }

Text ValidDriveList() {
    Text defaultDrive = CurrentDriveText();
    Text list;
    for (int16_t n = 0; n < DRIVE_COUNT; ++n) {
        MachineRegisters regs{.dx = static_cast<uint16_t>(n)};
        DosCall(DOS_SELECT_DRIVE, regs);
        if (DefaultDriveNumber() == n) {
            list += static_cast<char>('A' + n);
            list += ':';
            list += ' ';
        }
    }
    ChangeDrive(defaultDrive);
    return list;
}

int16_t DirectoryExists(const Text& path) {
    int16_t length = path.Length();
    bool closingBackslash = length > 0 && path.At(static_cast<int16_t>(length - 1)) == '\\';
    // "\" and a drive's root, such as C:\, exist without asking any disk.
    if (closingBackslash && (length == 1 || (length == 3 && path.At(1) == ':'))) return -1;
    Text p = TextLeft(path, static_cast<int16_t>(length - closingBackslash));
    if (!FindFirstEntry(p, 0).IsEmpty()) return 0;
    return FindFirstEntry(p, ATTRIBUTE_DIRECTORY).IsEmpty() ? 0 : -1;
}
