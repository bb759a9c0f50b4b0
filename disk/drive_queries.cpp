// Drive and disk queries: thin layers over DOS functions 0Eh, 19h and 36h and
// over the directory enumeration.
#include "disk/drive_queries.h"

#include <stdint.h>

#include "platform/machine.h"
#include "services/dos_drives.h"
#include "services/dos_files.h"
#include "services/dos_call.h"
#include "services/register_block.h"
#include "services/text_functions.h"

namespace {

constexpr uint16_t INVALID_DRIVE_ANSWER = 0xFFFF;
constexpr int16_t DRIVE_COUNT = 26;
// The largest count a drive's byte total can report; bigger disks read as this.
constexpr int64_t LARGEST_BYTE_COUNT = 2147483647;

uint8_t DefaultDriveNumber() {
    MachineRegisters regs;
    DosCall(DOS_DEFAULT_DRIVE, regs);
    return static_cast<uint8_t>(regs.ax & 0xFF);
}

// Only the low 16 bits belong to the query: the caller owns the rest.
void StoreLowWord(int32_t& into, uint16_t value) {
    into = static_cast<int32_t>((static_cast<uint32_t>(into) & 0xFFFF0000u) | value);
}

// A disk of 2 GiB or more must not end the program: its count is clamped.
int32_t ClampedProduct(int32_t a, int32_t b, int32_t c) {
    int64_t product = static_cast<int64_t>(a) * b * c;
    if (product > LARGEST_BYTE_COUNT) return static_cast<int32_t>(LARGEST_BYTE_COUNT);
    return static_cast<int32_t>(product);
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
    if (regs.ax == INVALID_DRIVE_ANSWER) {
        StoreLowWord(sectorsPerCluster, INVALID_DRIVE_ANSWER);
        StoreLowWord(totalClusters, INVALID_DRIVE_ANSWER);
        return;
    }
    StoreLowWord(freeClusters, regs.bx);
    StoreLowWord(bytesPerSector, regs.cx);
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

int32_t DriveFreeBytes(int16_t drive) {
    DiskFigures figures = QueryFigures(drive);
    if (figures.sectorsPerCluster == INVALID_DRIVE_ANSWER) return -1;
    return ClampedProduct(figures.sectorsPerCluster, figures.freeClusters, figures.bytesPerSector);
}

int32_t DriveTotalBytes(int16_t drive) {
    DiskFigures figures = QueryFigures(drive);
    if (figures.sectorsPerCluster == INVALID_DRIVE_ANSWER) return -1;
    return ClampedProduct(figures.totalClusters, figures.sectorsPerCluster, figures.bytesPerSector);
}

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
    Text p = path;
    if (p == Text("\\")) return -1;
    if (TextLength(p) == 3 && p.At(1) == ':' && p.At(2) == '\\') return -1;
    if (TextLength(p) > 0 && p.At(static_cast<int16_t>(TextLength(p) - 1)) == '\\') {
        p = TextLeft(p, static_cast<int16_t>(TextLength(p) - 1));
    }
    if (!FindFirstEntry(p, 0).IsEmpty()) return 0;
    if (!FindFirstEntry(p, ATTRIBUTE_DIRECTORY).IsEmpty()) return -1;
    return 0;
}
