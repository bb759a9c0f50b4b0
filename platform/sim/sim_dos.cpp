// The DOS of the simulated PC: the int 21h dispatch, how functions report
// their results, and critical errors through int 24h.
#include "platform/sim/sim_dos.h"

#include "platform/sim/sim_dos_console.h"
#include "platform/sim/sim_dos_drives.h"
#include "platform/sim/sim_dos_files.h"
#include "platform/sim/sim_dos_find.h"
#include "platform/sim/sim_dos_paths.h"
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
            CallVector(DOS_CRITICAL_ERROR_INTERRUPT, regs);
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
    case DOS_READ_KEY_ECHOED: ReadKeyEchoed(regs); return;
    // 02h: write DL
    case DOS_WRITE_CHARACTER: WriteCharacter(regs); return;
    // 06h: DL = FFh reads a key without waiting (ZF set: none), else writes DL
    case DOS_DIRECT_CONSOLE: DirectConsole(regs); return;
    // 07h, 08h: read a key, not echoed (Ctrl+C is not checked here either)
    case DOS_READ_KEY_RAW:
    case DOS_READ_KEY: ReadKey(regs); return;
    // 09h: write the '$'-terminated text at DS:DX
    case DOS_WRITE_TEXT: WriteDollarText(regs); return;
    // 0Bh: AL = FFh when a key waits
    case DOS_KEY_STATUS: KeyStatus(regs); return;
    // 0Ch: flush the type-ahead, then run input function AL
    case DOS_FLUSH_AND_READ: {
        FlushKeys();
        uint8_t f = Al(regs);
        if (f == DOS_READ_KEY_ECHOED || f == DOS_DIRECT_CONSOLE || f == DOS_READ_KEY_RAW || f == DOS_READ_KEY || f == DOS_READ_LINE) {
            regs.ax = static_cast<uint16_t>(f << 8 | (f == DOS_DIRECT_CONSOLE ? 0 : Al(regs)));
            Dispatch(regs);
        }
        return;
    }
    // 0Eh: select the default drive; AL = drives there may be (at least 5)
    case DOS_SELECT_DRIVE: SelectDrive(regs); return;
    // 19h: AL = the default drive, 0 for A:
    case DOS_DEFAULT_DRIVE: CurrentDrive(regs); return;
    // 1Ah: set the transfer area of the searches
    case DOS_SET_TRANSFER_ADDRESS: SetTransferArea(regs); return;
    // 25h: set vector AL to DS:DX
    case DOS_SET_VECTOR: WriteVector(Al(regs), {regs.ds, regs.dx}); return;
    // 2Ah, 2Bh: get and set the date; 2Ch: the time, from the tick count
    case DOS_GET_DATE: GetDate(regs); return;
    case DOS_SET_DATE: SetDate(regs); return;
    case DOS_GET_TIME: GetTime(regs); return;
    // 2Fh: ES:BX = the transfer area
    case DOS_GET_TRANSFER_ADDRESS: GetTransferArea(regs); return;
    // 30h: version 5.0
    case DOS_VERSION: regs.ax = 0x0005; regs.bx = 0; regs.cx = 0; return;
    // 31h: end, staying resident in DX paragraphs
    case DOS_KEEP_PROGRAM: EndProgram(regs, true); return;
    // 33h: the Ctrl+Break flag, the boot drive, the true version
    case DOS_BREAK_STATE: BreakAndVersion(regs); return;
    // 34h: ES:BX = the InDOS flag
    case DOS_INDOS_ADDRESS: regs.es = DOS_SEGMENT; regs.bx = DOS_SDA + 1; return;
    // 35h: ES:BX = vector AL
    case DOS_GET_VECTOR: {
        FarAddress v = ReadVector(Al(regs));
        regs.es = v.segment;
        regs.bx = v.offset;
        return;
    }
    // 36h: free space of drive DL (0 = default); AX = FFFFh for a bad drive
    case DOS_DISK_FREE_SPACE: FreeSpace(regs); return;
    // 39h, 3Ah, 3Bh: make, remove and change directory
    case DOS_MAKE_DIRECTORY: case DOS_REMOVE_DIRECTORY: case DOS_CHANGE_DIRECTORY: DirectoryCall(regs); return;
    // 3Ch..43h: the handle functions, deletion and attributes
    case DOS_CREATE_FILE: Create(regs); return;
    case DOS_OPEN_FILE: Open(regs); return;
    case DOS_CLOSE_FILE: Close(regs); return;
    case DOS_READ_FILE: Read(regs); return;
    case DOS_WRITE_FILE: Write(regs); return;
    case DOS_DELETE_FILE: Delete(regs); return;
    case DOS_SEEK_FILE: Seek(regs); return;
    case DOS_FILE_ATTRIBUTES: Attributes(regs); return;
    // 44h: device control: 00h of a handle, 08h removable and 09h remote of a drive
    case DOS_DEVICE_CONTROL:
        switch (Al(regs)) {
        case DOS_DEVICE_INFORMATION: HandleInformation(regs); return;
        case DOS_DEVICE_REMOVABLE: DriveRemovable(regs); return;
        case DOS_DEVICE_REMOTE: DriveRemote(regs); return;
        default: return Fail(regs, 1);
        }
    // 47h: the current directory of drive DL into DS:SI (64 bytes at most)
    case DOS_CURRENT_DIRECTORY: CurrentDirectory(regs); return;
    // 48h, 49h, 4Ah: memory blocks
    case DOS_ALLOCATE_MEMORY: Allocate(regs); return;
    case DOS_FREE_MEMORY: FreeBlock(regs); return;
    case DOS_RESIZE_MEMORY: ResizeBlock(regs); return;
    // 4Ch: end
    case DOS_END_PROGRAM: EndProgram(regs, false); return;
    // 4Dh: the exit code of a child: there are none
    case DOS_RETURN_CODE: regs.ax = 0; return;
    // 4Eh, 4Fh: find first and next entry
    case DOS_FIND_FIRST: FindFirst(regs); return;
    case DOS_FIND_NEXT: FindNext(regs); return;
    // 50h: set the current PSP; 51h and 62h: get it
    case DOS_SET_PROCESS: SetWord(DOS_SEGMENT, DOS_CURRENT_PSP, regs.bx); return;
    case DOS_GET_PROCESS: case DOS_GET_PROCESS_PREFIX: regs.bx = Word(DOS_SEGMENT, DOS_CURRENT_PSP); return;
    // 52h: ES:BX = the list of lists (the first MCB segment at -2)
    case DOS_GET_LIST_OF_LISTS: regs.es = DOS_SEGMENT; regs.bx = DOS_LIST_OF_LISTS; return;
    // 54h: the verify flag, off
    case DOS_GET_VERIFY: SetAl(regs, 0); return;
    // 59h: the extended error of the last failure
    case DOS_EXTENDED_ERROR: ExtendedError(regs); return;
    // 5D06h: DS:SI = the swappable data area, CX its size while in DOS, DX
    // always; 5D0Ah: set the extended error
    case DOS_SERVER_FUNCTIONS:
        if (Al(regs) == DOS_SERVER_SET_ERROR) {
            SetExtendedError(regs);
            Succeed(regs);
            return;
        }
        if (Al(regs) == DOS_SERVER_SWAPPABLE_AREA) {
            regs.ds = DOS_SEGMENT;
            regs.si = DOS_SDA;
            regs.cx = 0x0080;
            regs.dx = 0x0010;
            Succeed(regs);
            return;
        }
        return Fail(regs, 1);
    // 71h: the long-name functions by AL; a DOS without them, or without
    // the one asked for, clears AL and leaves the flags as they were.
    case DOS_LONG_NAMES:
        if (dos.longNames) {
            switch (Al(regs)) {
            case DOS_LONG_FIND_FIRST: LongFindFirst(regs); return;
            case DOS_LONG_FIND_NEXT: LongFindNext(regs); return;
            case DOS_LONG_FIND_CLOSE: LongFindClose(regs); return;
            case DOS_LONG_PATH_NAME: LongPathName(regs); return;
            default: break;
            }
        }
        SetAl(regs, 0);
        return;
    // 7303h: extended free space of the drive named at DS:DX into ES:DI
    case DOS_FAT32_FUNCTIONS:
        if (Al(regs) == DOS_FAT32_FREE_SPACE) return ExtendedFreeSpace(regs);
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
void SimSetLongNames(bool on) { dos.longNames = on; }
int SimLongSearchesOpen() { return static_cast<int>(dos.longSearches.size()); }
