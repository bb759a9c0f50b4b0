// Files through handles on the simulated DOS. Handles 0-4 are the standard
// devices: 1 and 2 write to the console, 0 reads nothing, 3 and 4 take
// everything; files get 5 and up.
#include "platform/sim/sim_dos_files.h"

#include <vector>

#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_dos_console.h"
#include "platform/sim/sim_dos_paths.h"
#include "platform/sim/sim_memory.h"

namespace sim {

namespace {

Handle* GetHandle(uint16_t h) {
    if (h < 5 || h >= HANDLE_COUNT || !dos.handles[h].used) return nullptr;
    return &dos.handles[h];
}

int FreeHandle() {
    for (int i = 5; i < HANDLE_COUNT; ++i)
        if (!dos.handles[i].used) return i;
    return -1;
}

}  // namespace

void Create(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, false);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (p.name.empty()) return Fail(regs, 3);
    if (FailAccess(regs, *p.volume, true)) return;
    int h = FreeHandle();
    if (h < 0) return Fail(regs, 4);
    Handle& handle = dos.handles[h];
    err = VolumeCreate(*p.volume, p.dir, p.name, static_cast<uint8_t>(regs.cx), handle.file);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    handle.used = true;
    handle.volume = p.volume;
    handle.position = 0;
    handle.write = true;
    regs.ax = static_cast<uint16_t>(h);
    Succeed(regs);
}

void Open(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, false);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (p.name.empty()) return Fail(regs, 2);
    if ((Al(regs) & 7) > 2) return Fail(regs, 12);
    bool write = (Al(regs) & 3) != 0;
    if (FailAccess(regs, *p.volume, false)) return;
    if (write && FailAccess(regs, *p.volume, true)) return;
    int h = FreeHandle();
    if (h < 0) return Fail(regs, 4);
    Handle& handle = dos.handles[h];
    err = VolumeOpen(*p.volume, p.dir, p.name, write, handle.file);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    handle.used = true;
    handle.volume = p.volume;
    handle.position = 0;
    handle.write = write;
    regs.ax = static_cast<uint16_t>(h);
    Succeed(regs);
}

void Close(MachineRegisters& regs) {
    if (regs.bx < 5) {
        Succeed(regs);
        return;
    }
    Handle* h = GetHandle(regs.bx);
    if (!h) return Fail(regs, 6);
    VolumeClose(h->file);
    *h = Handle();
    Succeed(regs);
}

void Read(MachineRegisters& regs) {
    if (regs.bx == 0) {
        regs.ax = 0;
        Succeed(regs);
        return;
    }
    Handle* h = GetHandle(regs.bx);
    if (!h) return Fail(regs, 6);
    if (FailAccess(regs, *h->volume, false)) return;
    std::vector<uint8_t> buf(regs.cx);
    uint32_t got = VolumeRead(h->file, h->position, buf.data(), regs.cx);
    WriteBlock(regs.ds, regs.dx, buf.data(), got);
    h->position += got;
    regs.ax = static_cast<uint16_t>(got);
    Succeed(regs);
}

void Write(MachineRegisters& regs) {
    if (regs.bx == 1 && dos.outputRedirected) {
        for (uint16_t i = 0; i < regs.cx; ++i) {
            dos.redirectedOutput += static_cast<char>(ReadByteSeen(regs.ds, static_cast<uint16_t>(regs.dx + i)));
        }
        regs.ax = regs.cx;
        Succeed(regs);
        return;
    }
    if (regs.bx == 1 || regs.bx == 2) {
        for (uint16_t i = 0; i < regs.cx; ++i) ConsoleOut(ReadByteSeen(regs.ds, static_cast<uint16_t>(regs.dx + i)));
        regs.ax = regs.cx;
        Succeed(regs);
        return;
    }
    if (regs.bx < 5) {
        regs.ax = regs.cx;
        Succeed(regs);
        return;
    }
    Handle* h = GetHandle(regs.bx);
    if (!h) return Fail(regs, 6);
    if (!h->write) return Fail(regs, 5);
    if (FailAccess(regs, *h->volume, true)) return;
    if (regs.cx == 0) {
        VolumeTruncate(*h->volume, h->file, h->position);
        regs.ax = 0;
        Succeed(regs);
        return;
    }
    std::vector<uint8_t> buf(regs.cx);
    ReadBlock(regs.ds, regs.dx, buf.data(), regs.cx);
    uint32_t put = VolumeWrite(*h->volume, h->file, h->position, buf.data(), regs.cx);
    h->position += put;
    regs.ax = static_cast<uint16_t>(put);
    Succeed(regs);
}

void Delete(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, false);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (p.name.empty()) return Fail(regs, 2);
    if (FailAccess(regs, *p.volume, false)) return;
    DirEntry e;
    err = VolumeLookup(*p.volume, p.dir, p.name, e);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (e.attributes & 0x19) return Fail(regs, 5);
    if (FailAccess(regs, *p.volume, true)) return;
    err = VolumeDelete(*p.volume, p.dir, p.name);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    Succeed(regs);
}

void Seek(MachineRegisters& regs) {
    Handle* h = GetHandle(regs.bx);
    if (!h) return Fail(regs, 6);
    int64_t distance = static_cast<int32_t>((static_cast<uint32_t>(regs.cx) << 16) | regs.dx);
    int64_t base = 0;
    switch (Al(regs)) {
    case 0: base = 0; break;
    case 1: base = h->position; break;
    case 2: base = VolumeFileSize(h->file); break;
    default: return Fail(regs, 1);
    }
    int64_t pos = base + distance;
    if (pos < 0) pos = 0;
    h->position = static_cast<uint32_t>(pos);
    regs.ax = static_cast<uint16_t>(h->position);
    regs.dx = static_cast<uint16_t>(h->position >> 16);
    Succeed(regs);
}

void Attributes(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, false);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (p.name.empty()) return Fail(regs, 2);
    if (FailAccess(regs, *p.volume, Al(regs) == 1)) return;
    if (Al(regs) == 0) {
        DirEntry e;
        err = VolumeLookup(*p.volume, p.dir, p.name, e);
        if (err) return Fail(regs, static_cast<uint16_t>(err));
        regs.cx = e.attributes;
        regs.ax = e.attributes;
        Succeed(regs);
        return;
    }
    if (Al(regs) == 1) {
        err = VolumeSetAttributes(*p.volume, p.dir, p.name, static_cast<uint8_t>(regs.cx));
        if (err) return Fail(regs, static_cast<uint16_t>(err));
        Succeed(regs);
        return;
    }
    Fail(regs, 1);
}

void HandleInformation(MachineRegisters& regs) {
    // The standard devices answer as the console does (a character device,
    // stdin and stdout, not at end of file); a file with its drive number.
    if (regs.bx < 5) regs.dx = 0x80D3;
    else if (Handle* h = GetHandle(regs.bx)) regs.dx = static_cast<uint16_t>(h->volume->letter - 'A');
    else return Fail(regs, 6);
    Succeed(regs);
}

void CloseAllFiles() {
    for (int i = 5; i < HANDLE_COUNT; ++i)
        if (dos.handles[i].used) {
            VolumeClose(dos.handles[i].file);
            dos.handles[i] = Handle();
        }
}

}  // namespace sim

using namespace sim;

int SimOpenFileCount() {
    int n = 0;
    for (int i = 5; i < HANDLE_COUNT; ++i) n += dos.handles[i].used ? 1 : 0;
    return n;
}
