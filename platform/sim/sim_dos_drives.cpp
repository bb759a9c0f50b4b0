// Drives and directories of the simulated DOS.
#include "platform/sim/sim_dos_drives.h"

#include <algorithm>
#include <string>

#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_dos_paths.h"
#include "platform/sim/sim_memory.h"

namespace sim {

namespace {

uint8_t LastDrive() {
    int highest = 0;
    for (Volume* v : AllVolumes()) highest = std::max(highest, v->letter - 'A' + 1);
    return static_cast<uint8_t>(std::max(5, highest));
}

}  // namespace

Volume* DriveByNumber(uint8_t oneBased) {
    char letter = oneBased == 0 ? dos.defaultDrive : static_cast<char>('A' + oneBased - 1);
    if (oneBased > 26) return nullptr;
    return FindVolume(letter);
}

void SelectDrive(MachineRegisters& regs) {
    char letter = static_cast<char>('A' + Dl(regs));
    if (Dl(regs) < 26 && FindVolume(letter)) dos.defaultDrive = letter;
    SetAl(regs, LastDrive());
}

namespace {

constexpr uint16_t EXTENDED_SPACE_BYTES = 0x2C;
// "X:\" and the 64 characters DOS keeps of a current directory.
constexpr uint16_t DOS_CURRENT_DIRECTORY_LIMIT = 67;

void PutDword(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void CurrentDrive(MachineRegisters& regs) { SetAl(regs, static_cast<uint8_t>(dos.defaultDrive - 'A')); }

void FreeSpace(MachineRegisters& regs) {
    Volume* v = DriveByNumber(Dl(regs));
    if (!v || CheckAccess(*v, false)) {
        regs.ax = 0xFFFF;
        return;
    }
    SimGeometry g = VolumeSpace(*v);
    regs.ax = g.sectorsPerCluster;
    regs.bx = g.freeClusters;
    regs.cx = g.bytesPerSector;
    regs.dx = g.totalClusters;
}

void DirectoryCall(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, false);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    uint8_t ah = Ah(regs);
    if (FailAccess(regs, *p.volume, ah != 0x3B)) return;
    if (ah == 0x3B) {
        Components dir = p.dir;
        if (!p.name.empty()) dir.push_back(p.name);
        if (VolumeIsDirectory(*p.volume, dir) != 0) return Fail(regs, 3);
        p.volume->cwd = dir;
        Succeed(regs);
        return;
    }
    if (p.name.empty()) return Fail(regs, ah == 0x39 ? 5 : 16);
    err = ah == 0x39 ? VolumeMakeDirectory(*p.volume, p.dir, p.name) : VolumeRemoveDirectory(*p.volume, p.dir, p.name);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    Succeed(regs);
}

// DS:DX names the drive ("C:\\"), ES:DI takes the record, CX its room. The
// record: its size, its version, then sectors per cluster, bytes per sector,
// free and total clusters, the same again as physical sectors and as
// allocation units (no compression here), 8 reserved bytes.
void ExtendedFreeSpace(MachineRegisters& regs) {
    char letter = static_cast<char>(ReadByteSeen(regs.ds, regs.dx));
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    Volume* v = ReadByteSeen(regs.ds, static_cast<uint16_t>(regs.dx + 1)) == ':' ? FindVolume(letter) : nullptr;
    if (!v) return Fail(regs, 0x15);
    switch (v->host ? SimExtendedFreeSpace::Answered : v->geometry.extendedFreeSpace) {
    case SimExtendedFreeSpace::Unknown: SetAl(regs, 0); Succeed(regs); return;
    case SimExtendedFreeSpace::Failing: return Fail(regs, 0x15);
    case SimExtendedFreeSpace::Answered: break;
    }
    if (regs.cx < EXTENDED_SPACE_BYTES) return Fail(regs, 0x18);
    if (CheckAccess(*v, false)) return Fail(regs, 0x15);
    ExtendedSpace space = VolumeExtendedSpace(*v);
    uint8_t record[EXTENDED_SPACE_BYTES] = {};
    record[0] = EXTENDED_SPACE_BYTES;
    PutDword(record + 0x04, space.sectorsPerCluster);
    PutDword(record + 0x08, space.bytesPerSector);
    PutDword(record + 0x0C, space.freeClusters);
    PutDword(record + 0x10, space.totalClusters);
    PutDword(record + 0x14, space.freeClusters * space.sectorsPerCluster);
    PutDword(record + 0x18, space.totalClusters * space.sectorsPerCluster);
    PutDword(record + 0x1C, space.freeClusters);
    PutDword(record + 0x20, space.totalClusters);
    WriteBlock(regs.es, regs.di, record, sizeof record);
    Succeed(regs);
}

void DriveRemovable(MachineRegisters& regs) {
    Volume* v = DriveByNumber(static_cast<uint8_t>(regs.bx));
    if (!v) return Fail(regs, 15);
    regs.ax = v->letter <= 'B' ? 0 : 1;
    Succeed(regs);
}

void DriveRemote(MachineRegisters& regs) {
    Volume* v = DriveByNumber(static_cast<uint8_t>(regs.bx));
    if (!v) return Fail(regs, 15);
    regs.dx = 0;
    Succeed(regs);
}

void CurrentDirectory(MachineRegisters& regs) {
    Volume* v = DriveByNumber(Dl(regs));
    if (!v) return Fail(regs, 15);
    std::string text;
    for (size_t i = 0; i < v->cwd.size(); ++i) text += (i ? "\\" : "") + v->cwd[i];
    text = text.substr(0, 63);
    text.push_back('\0');
    WriteBlock(regs.ds, regs.si, text.data(), text.size());
    regs.ax = 0x0100;
    Succeed(regs);
}

}  // namespace sim

using namespace sim;

void SimSetDefaultDrive(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (!FindVolume(letter)) throw SimFailure(std::string("no drive ") + letter);
    dos.defaultDrive = letter;
}

char SimDefaultDrive() { return dos.defaultDrive; }

uint16_t MachineDirectoryPathLimit(uint8_t drive) {
    Volume* v = drive < 26 ? FindVolume(static_cast<char>('A' + drive)) : nullptr;
    return v && v->host ? static_cast<uint16_t>(DOS_PATH_BYTES - 1) : DOS_CURRENT_DIRECTORY_LIMIT;
}
