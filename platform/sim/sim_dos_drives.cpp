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
