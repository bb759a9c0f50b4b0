// The DOS of the simulated PC: the int 21h dispatch, how functions report
// their results, and critical errors through int 24h.
#include "platform/sim/sim_dos.h"

#include "platform/sim/sim_dos_console.h"
#include "platform/sim/sim_dos_drives.h"
#include "platform/sim/sim_dos_files.h"
#include "platform/sim/sim_dos_find.h"
#include "platform/sim/sim_dos_memory.h"
#include "platform/sim/sim_dos_process.h"
#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_volume.h"

namespace sim {

Dos dos;

void Succeed(MachineRegisters& regs) { regs.flags = static_cast<uint16_t>(regs.flags & ~CARRY_FLAG); }

namespace {

void NoteError(uint16_t e) {
    uint8_t cls = 0x0D, action = 0x04, locus = 0x01;
    switch (e) {
    case 0: cls = 0; action = 0; locus = 0; break;
    case 2: case 3: case 18: cls = 0x08; action = 0x03; locus = 0x02; break;
    case 5: cls = 0x03; action = 0x03; locus = 0x02; break;
    case 4: case 8: cls = 0x01; action = 0x04; locus = 0x05; break;
    case 7: case 9: cls = 0x07; action = 0x05; locus = 0x05; break;
    case 15: cls = 0x08; action = 0x03; locus = 0x02; break;
    case 0x13: case 0x15: cls = 0x0B; action = 0x07; locus = 0x02; break;
    default: break;
    }
    dos.lastError = e;
    dos.errorClassAction = static_cast<uint16_t>((cls << 8) | action);
    dos.errorLocus = locus;
}

}  // namespace

void Fail(MachineRegisters& regs, uint16_t code, uint16_t extended) {
    regs.ax = code;
    regs.flags = static_cast<uint16_t>(regs.flags | CARRY_FLAG);
    NoteError(extended ? extended : code);
}

// ----- critical errors

int CheckAccess(Volume& v, bool write) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint8_t code = 0xFF;
        if (v.geometry.notReady) code = 0x02;
        else if (write && v.geometry.writeProtected) code = 0x00;
        if (code == 0xFF) return 0;
        MachineRegisters regs;
        regs.ax = static_cast<uint16_t>(((0x38 | 0x06 | (write ? 1 : 0)) << 8) | (v.letter - 'A'));
        regs.di = code;
        regs.bp = DOS_SEGMENT;
        regs.si = DOS_DEVICE_HEADER;
        SetByte(DOS_SEGMENT, DOS_SDA, 1);
        ++dos.criticalErrors;
        try {
            CallVector(0x24, regs);
        } catch (...) {
            SetByte(DOS_SEGMENT, DOS_SDA, 0);
            throw;
        }
        SetByte(DOS_SEGMENT, DOS_SDA, 0);
        uint8_t answer = static_cast<uint8_t>(regs.ax);
        if (answer == 2) throw SimProgramEnd{SimEnd::Aborted, 0, 0};
        if (answer == 1) continue;
        return code == 0x00 ? 0x13 : 0x15;
    }
    return v.geometry.notReady ? 0x15 : 0x13;
}

bool FailAccess(MachineRegisters& regs, Volume& v, bool write) {
    int err = CheckAccess(v, write);
    if (!err) return false;
    // Handle functions report the old-style code; 59h tells the real one.
    Fail(regs, err == 0x13 ? 5 : static_cast<uint16_t>(err), static_cast<uint16_t>(err));
    return true;
}

namespace {

void ExtendedError(MachineRegisters& regs) {
    regs.ax = dos.lastError;
    regs.bx = dos.errorClassAction;
    regs.cx = static_cast<uint16_t>((dos.errorLocus << 8) | (regs.cx & 0xFF));
    Succeed(regs);
}

// 5D0Ah: the extended error from the DOS parameter list at DS:DX (its AX,
// BX and CX words, as 59h left them).
void SetExtendedError(const MachineRegisters& regs) {
    dos.lastError = Word(regs.ds, regs.dx);
    dos.errorClassAction = Word(regs.ds, static_cast<uint16_t>(regs.dx + 2));
    dos.errorLocus = Byte(regs.ds, static_cast<uint16_t>(regs.dx + 5));
}

// As FreeDOS does, the file and directory functions begin with the error of
// the last failure cleared, so that a call of ours that succeeds loses it too.
bool ClearsTheError(uint8_t function) {
    return (function >= 0x38 && function <= 0x4F) || (function >= 0x56 && function <= 0x5C && function != 0x59) ||
           (function >= 0x5E && function <= 0x60) || (function >= 0x65 && function <= 0x6A) || function == 0x6C;
}

void Dispatch(MachineRegisters& regs) {
    switch (Ah(regs)) {
    // 01h: read a key, echoed
    case 0x01: ReadKeyEchoed(regs); return;
    // 02h: write DL
    case 0x02: WriteCharacter(regs); return;
    // 06h: DL = FFh reads a key without waiting (ZF set: none), else writes DL
    case 0x06: DirectConsole(regs); return;
    // 07h, 08h: read a key, not echoed (Ctrl+C is not checked here either)
    case 0x07:
    case 0x08: ReadKey(regs); return;
    // 09h: write the '$'-terminated text at DS:DX
    case 0x09: WriteDollarText(regs); return;
    // 0Bh: AL = FFh when a key waits
    case 0x0B: KeyStatus(regs); return;
    // 0Ch: flush the type-ahead, then run input function AL
    case 0x0C: {
        FlushKeys();
        uint8_t f = Al(regs);
        if (f == 0x01 || f == 0x06 || f == 0x07 || f == 0x08 || f == 0x0A) {
            regs.ax = static_cast<uint16_t>(f << 8 | (f == 0x06 ? 0 : Al(regs)));
            Dispatch(regs);
        }
        return;
    }
    // 0Eh: select the default drive; AL = drives there may be (at least 5)
    case 0x0E: SelectDrive(regs); return;
    // 19h: AL = the default drive, 0 for A:
    case 0x19: CurrentDrive(regs); return;
    // 1Ah: set the transfer area of the searches
    case 0x1A: SetTransferArea(regs); return;
    // 25h: set vector AL to DS:DX
    case 0x25: WriteVector(Al(regs), {regs.ds, regs.dx}); return;
    // 2Ah, 2Bh: get and set the date; 2Ch: the time, from the tick count
    case 0x2A: GetDate(regs); return;
    case 0x2B: SetDate(regs); return;
    case 0x2C: GetTime(regs); return;
    // 2Fh: ES:BX = the transfer area
    case 0x2F: GetTransferArea(regs); return;
    // 30h: version 5.0
    case 0x30: regs.ax = 0x0005; regs.bx = 0; regs.cx = 0; return;
    // 31h: end, staying resident in DX paragraphs
    case 0x31: EndProgram(regs, true); return;
    // 33h: the Ctrl+Break flag, the boot drive, the true version
    case 0x33: BreakAndVersion(regs); return;
    // 34h: ES:BX = the InDOS flag
    case 0x34: regs.es = DOS_SEGMENT; regs.bx = DOS_SDA + 1; return;
    // 35h: ES:BX = vector AL
    case 0x35: {
        FarAddress v = ReadVector(Al(regs));
        regs.es = v.segment;
        regs.bx = v.offset;
        return;
    }
    // 36h: free space of drive DL (0 = default); AX = FFFFh for a bad drive
    case 0x36: FreeSpace(regs); return;
    // 39h, 3Ah, 3Bh: make, remove and change directory
    case 0x39: case 0x3A: case 0x3B: DirectoryCall(regs); return;
    // 3Ch..43h: the handle functions, deletion and attributes
    case 0x3C: Create(regs); return;
    case 0x3D: Open(regs); return;
    case 0x3E: Close(regs); return;
    case 0x3F: Read(regs); return;
    case 0x40: Write(regs); return;
    case 0x41: Delete(regs); return;
    case 0x42: Seek(regs); return;
    case 0x43: Attributes(regs); return;
    // 44h: device control: 00h of a handle, 08h removable and 09h remote of a drive
    case 0x44:
        switch (Al(regs)) {
        case 0x00: HandleInformation(regs); return;
        case 0x08: DriveRemovable(regs); return;
        case 0x09: DriveRemote(regs); return;
        default: return Fail(regs, 1);
        }
    // 47h: the current directory of drive DL into DS:SI (64 bytes at most)
    case 0x47: CurrentDirectory(regs); return;
    // 48h, 49h, 4Ah: memory blocks
    case 0x48: Allocate(regs); return;
    case 0x49: FreeBlock(regs); return;
    case 0x4A: ResizeBlock(regs); return;
    // 4Ch: end
    case 0x4C: EndProgram(regs, false); return;
    // 4Dh: the exit code of a child: there are none
    case 0x4D: regs.ax = 0; return;
    // 4Eh, 4Fh: find first and next entry
    case 0x4E: FindFirst(regs); return;
    case 0x4F: FindNext(regs); return;
    // 50h: set the current PSP; 51h and 62h: get it
    case 0x50: SetWord(DOS_SEGMENT, DOS_CURRENT_PSP, regs.bx); return;
    case 0x51: case 0x62: regs.bx = Word(DOS_SEGMENT, DOS_CURRENT_PSP); return;
    // 52h: ES:BX = the list of lists (the first MCB segment at -2)
    case 0x52: regs.es = DOS_SEGMENT; regs.bx = DOS_LIST_OF_LISTS; return;
    // 54h: the verify flag, off
    case 0x54: SetAl(regs, 0); return;
    // 59h: the extended error of the last failure
    case 0x59: ExtendedError(regs); return;
    // 5D06h: DS:SI = the swappable data area, CX its size while in DOS, DX
    // always; 5D0Ah: set the extended error
    case 0x5D:
        if (Al(regs) == 0x0A) {
            SetExtendedError(regs);
            Succeed(regs);
            return;
        }
        if (Al(regs) == 0x06) {
            regs.ds = DOS_SEGMENT;
            regs.si = DOS_SDA;
            regs.cx = 0x0080;
            regs.dx = 0x0010;
            Succeed(regs);
            return;
        }
        return Fail(regs, 1);
    // 7303h: extended free space of the drive named at DS:DX into ES:DI
    case 0x73:
        if (Al(regs) == 0x03) return ExtendedFreeSpace(regs);
        return Fail(regs, 1);
    default:
        Fail(regs, 1);
        return;
    }
}

}  // namespace

void DosFunction(MachineRegisters& regs) {
    uint8_t function = static_cast<uint8_t>(regs.ax >> 8);
    ++dos.calls[function];
    ++dos.callTotal;
    // DOS notes the caller's stack in the current process's PSP at 2Eh on
    // entry, but for the calls that only get or set that process. The sim
    // has no caller's stack: the count of calls stands in for it.
    if (function != 0x50 && function != 0x51 && function != 0x62) {
        uint16_t psp = Word(DOS_SEGMENT, DOS_CURRENT_PSP);
        SetWord(psp, 0x2E, static_cast<uint16_t>(dos.callTotal));
        SetWord(psp, 0x30, static_cast<uint16_t>(dos.callTotal >> 16));
    }
    if (ClearsTheError(function)) NoteError(0);
    uint8_t& inDos = *Mem(Linear(DOS_SEGMENT, DOS_SDA + 1));
    ++inDos;
    try {
        Dispatch(regs);
    } catch (...) {
        --inDos;
        throw;
    }
    --inDos;
}

void DosCriticalErrorDefault(MachineRegisters& regs) {
    regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | dos.defaultCriticalAnswer);
}

void DosIdle(MachineRegisters& regs) {}
void DosMultiplex(MachineRegisters& regs) {}

void ResetDos() {
    dos = Dos();
    BuildMemory();
    BuildEnvironment();
    BuildPsp();
    dos.dta = {PSP_SEGMENT, 0x80};
    SetByte(DOS_SEGMENT, DOS_SDA, 0);
    SetByte(DOS_SEGMENT, DOS_SDA + 1, 0);
}

}  // namespace sim

using namespace sim;

int SimDosCallCount(uint8_t ah) {
    return dos.calls[ah];
}
long long SimDosCallTotal() { return dos.callTotal; }
int SimCriticalErrorCount() { return dos.criticalErrors; }
