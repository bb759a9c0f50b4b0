// Directory entries and files: the enumeration with its own find buffer,
// deleting by mask, writing memory image files, and lines to standard output.
#include "services/dos/dos_files.h"

#include <string.h>

#include "services/console/console.h"
#include "services/console/memory_window.h"
#include "services/dos/dos_call.h"
#include "services/dos/dos_paths.h"
#include "services/runtime/fatal_error.h"

namespace {


constexpr uint8_t IMAGE_SIGNATURE = 0xFD;
constexpr uint8_t IMAGE_END = 0x1A;
constexpr uint16_t IMAGE_HEADER_BYTES = 7;
constexpr uint16_t STANDARD_OUTPUT = 1;

// The enumeration's buffer is used by nothing else, so its search state
// survives any other find-first in between; deletions search in a second
// one.
FindBuffer enumerationBuffer;
FindBuffer deletionBuffer;
// transferAddressMoves when the enumeration's buffer became the transfer
// address, and whether it has since the program started: while nothing has
// moved it since, a search need not set it again.
uint16_t enumerationBufferSetAt = 0;
bool enumerationBufferWasSet = false;
// The enumeration's mask as DOS gets it, for any path DOS takes (127 bytes
// and the NUL); a longer one goes in a text.
constexpr uint16_t MASK_BYTES = 128;
uint8_t enumerationMask[MASK_BYTES] = {};
constexpr char ALL_FILES[] = "*.*";
constexpr int16_t ALL_FILES_BYTES = 3;
bool enumerationStarted = false;
bool volumeLabelSearch = false;
bool enumerationOver = false;
bool enumerationRefused = false;
// A long-name search's record, whether it is open, and the high half of
// its entry's size (0 for a short search's). The registers of a search are
// kept from its first step: DOS leaves the handle there in BX and the
// record's address in ES:DI for the next steps and the close.
uint8_t longRecord[LONG_FIND_RECORD_BYTES] = {};
MachineRegisters searchRegs;
bool longSearchOpen = false;
bool longEnumeration = false;
uint32_t longSizeHigh = 0;

// True when DOS found an entry and put it in the transfer area.
bool FindFirst(const uint8_t* asciizMask, uint16_t maskBytes, uint16_t attributes, MachineRegisters& regs) {
    regs = MachineRegisters{.cx = attributes};
    SetDsDx(regs, asciizMask, maskBytes);
    return DosCall(DOS_FIND_FIRST, regs);
}

bool FindFirst(const Text& asciizMask, uint16_t attributes, MachineRegisters& regs) {
    return FindFirst(asciizMask.Bytes(), static_cast<uint16_t>(asciizMask.Length()), attributes, regs);
}

bool FindNext(MachineRegisters& regs) { return DosCall(DOS_FIND_NEXT, regs); }

void CloseLongSearch() {
    if (!longSearchOpen) return;
    longSearchOpen = false;
    LongNameCall(DOS_LONG_FIND_CLOSE, searchRegs);
}

// The entry found goes into the short search's buffer as 4Eh would have
// written it: an empty short name means the long one is 8.3 already.
bool LongFind(uint8_t function) {
    if (!LongNameCall(function, searchRegs)) return false;
    enumerationBuffer.attribute = longRecord[0];
    memcpy(enumerationBuffer.size, longRecord + LONG_FIND_SIZE_LOW, sizeof enumerationBuffer.size);
    memcpy(&longSizeHigh, longRecord + LONG_FIND_SIZE_HIGH, sizeof longSizeHigh);
    const uint8_t* shortName = longRecord + LONG_FIND_SHORT_NAME;
    memcpy(enumerationBuffer.name, shortName[0] ? shortName : longRecord + LONG_FIND_LONG_NAME, sizeof enumerationBuffer.name);
    return true;
}

void StepEnumeration() {
    if (longEnumeration ? LongFind(DOS_LONG_FIND_NEXT) : FindNext(searchRegs)) return;
    enumerationOver = true;
    CloseLongSearch();
}

Text EntryName(const FindBuffer& buffer) {
    const uint8_t* name = buffer.name;
    const void* end = memchr(name, 0, sizeof buffer.name);
    int32_t length = end == nullptr ? sizeof buffer.name : static_cast<const uint8_t*>(end) - name;
    return Text(name, length);
}

bool IsDotEntry(const FindBuffer& buffer) {
    const uint8_t* name = buffer.name;
    if (name[0] != '.') return false;
    return name[1] == 0 || (name[1] == '.' && name[2] == 0);
}

bool EnumerationBufferIsTransferAddress() {
    return enumerationBufferWasSet && enumerationBufferSetAt == transferAddressMoves;
}

// True on the entry in the buffer, or past "." and ".." on the next one. Any
// failure ends the enumeration quietly: a directory that vanished, a drive
// not ready and "no more files" all mean there is nothing more to list.
bool OnListedEntry() {
    while (!enumerationOver) {
        if (!IsDotEntry(enumerationBuffer)) return true;
        StepEnumeration();
    }
    return false;
}

Text ListedName(bool onEntry) { return onEntry ? EntryName(enumerationBuffer) : Text(); }

Text WithAllFilesIfDirectory(const Text& mask) {
    if (EndsWithDriveOrDirectory(mask)) return mask + Text(ALL_FILES);
    return mask;
}

// What goes before a found name to make it a path: the mask up to its last
// "\" or ":".
Text DirectoryPart(const Text& mask) {
    int16_t length = mask.Length();
    while (length > 0 && mask.At(static_cast<int16_t>(length - 1)) != '\\' && mask.At(static_cast<int16_t>(length - 1)) != ':') --length;
    return Text(mask.Bytes(), length);
}

void CloseQuietly(uint16_t handle) {
    MachineRegisters regs{.bx = handle};
    DosCall(DOS_CLOSE_FILE, regs);
}

// All `count` bytes to the file, or the file closed and the program ended:
// a short count is a full disk, which DOS does not report as an error.
void WriteOrFail(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
    MachineRegisters regs{.bx = handle, .cx = count, .dx = offset, .ds = segment};
    int16_t failure = 0;
    if (!DosCall(DOS_WRITE_FILE, regs)) failure = DosFailureNumber(regs);
    else if (regs.ax < count) failure = ERROR_DISK_FULL;
    if (failure == 0) return;
    CloseQuietly(handle);
    FatalError(failure);
}

}  // namespace

void SetTransferAddress(FindBuffer& buffer) {
    MachineRegisters regs;
    SetDsDx(regs, &buffer, sizeof buffer);
    DosCall(DOS_SET_TRANSFER_ADDRESS, regs);
    if (&buffer != &enumerationBuffer) return;
    enumerationBufferSetAt = transferAddressMoves;
    enumerationBufferWasSet = true;
}

void ResetEnumeration() {
    longSearchOpen = false;
    enumerationStarted = false;
    volumeLabelSearch = false;
    enumerationOver = false;
    enumerationBufferWasSet = false;
}

// The enumeration's buffer must be the transfer address at every search:
// whoever searched in between (the caller's own buffer, a pop-up's host) may
// have left it elsewhere, and 4Fh resumes from whatever buffer the address
// names. Function 1Ah is asked only when something has moved it since.
bool StartEnumeration(const Text& mask, int16_t attributes, bool longNames) {
    enumerationStarted = true;
    volumeLabelSearch = (attributes & ATTRIBUTE_VOLUME_LABEL) != 0;
    uint16_t dosAttributes = volumeLabelSearch ? ATTRIBUTE_VOLUME_LABEL : static_cast<uint16_t>(attributes & SPECIAL_ATTRIBUTES);
    int16_t maskBytes = mask.Length();
    bool allFiles = EndsWithDriveOrDirectory(mask);
    int32_t length = static_cast<int32_t>(maskBytes) + (allFiles ? ALL_FILES_BYTES : 0);
    Text longMask;
    PathRoom asciiz = RoomForPath(enumerationMask, MASK_BYTES, length, longMask);
    if (maskBytes > 0) memcpy(asciiz.bytes, mask.Bytes(), static_cast<size_t>(maskBytes));
    if (allFiles) memcpy(asciiz.bytes + maskBytes, ALL_FILES, ALL_FILES_BYTES);
    asciiz.bytes[length] = 0;
    CloseLongSearch();
    longSizeHigh = 0;
    MachineRegisters& regs = searchRegs;
    longEnumeration = longNames && !volumeLabelSearch;
    if (longEnumeration) {
        FarAddress record = NearToFar(longRecord, sizeof longRecord);
        regs.cx = dosAttributes;
        regs.si = DOS_STAMPS_AS_DOS;
        regs.di = record.offset;
        regs.es = record.segment;
        SetDsDx(regs, asciiz.bytes, asciiz.roomBytes);
        longSearchOpen = LongFind(DOS_LONG_FIND_FIRST);
        regs.bx = regs.ax;
        enumerationOver = !longSearchOpen;
        longEnumeration = !LongNamesMissing();
    }
    if (!longEnumeration) {
        if (!EnumerationBufferIsTransferAddress()) SetTransferAddress(enumerationBuffer);
        enumerationOver = !FindFirst(asciiz.bytes, asciiz.roomBytes, dosAttributes, regs);
    }
    enumerationRefused = enumerationOver && regs.ax != DOS_NO_MORE_FILES && regs.ax != DOS_FILE_NOT_FOUND;
    return OnListedEntry();
}

bool EnumerationRefused() { return enumerationRefused; }

// A volume label search has one answer. After "no more files" DOS would
// go on answering 18 for ever; we do not ask it again.
bool AdvanceEnumeration() {
    if (!enumerationStarted) FatalError(ERROR_ILLEGAL_ARGUMENT);
    if (volumeLabelSearch || enumerationOver) return false;
    if (!EnumerationBufferIsTransferAddress()) SetTransferAddress(enumerationBuffer);
    StepEnumeration();
    return OnListedEntry();
}

void EndEnumeration() { CloseLongSearch(); }

const FindBuffer& EnumeratedEntry() { return enumerationBuffer; }

// The size read in place, little-endian as both machines are: one load on
// every file of the walk, where a copy would be a call.
using UnalignedSize = uint32_t __attribute__((may_alias, aligned(1)));
uint64_t EnumeratedSize() {
    uint32_t low = *reinterpret_cast<const UnalignedSize*>(enumerationBuffer.size);
    return static_cast<uint64_t>(longSizeHigh) << 32 | low;
}

Text FindFirstEntry(const Text& mask, int16_t attributes) { return ListedName(StartEnumeration(mask, attributes)); }

// Deleting the entry just found does not disturb DOS's search state (it
// holds the directory slot, and a deleted slot stays in place), so 4Fh goes
// on from there. Function 41h leaves the transfer address alone. With no
// match at all DOS says "file not found" or "no more files" (error 53); a
// missing directory is "path not found" (76).
void DeleteFiles(const Text& mask) {
    if (mask.IsEmpty()) FatalError(ERROR_ILLEGAL_ARGUMENT);
    Text pattern = WithAllFilesIfDirectory(mask);
    Text directory = DirectoryPart(pattern);
    Text asciiz = AsciizPath(pattern);
    SetTransferAddress(deletionBuffer);
    MachineRegisters regs;
    if (!FindFirst(asciiz, 0, regs)) FailDosCall(regs);
    for (;;) {
        Text target = AsciizPath(directory + EntryName(deletionBuffer));
        MachineRegisters deletion;
        SetDsDx(deletion, target.Bytes(), static_cast<uint16_t>(target.Length()));
        if (!DosCall(DOS_DELETE_FILE, deletion)) FailDosCall(deletion);
        if (FindNext(regs)) continue;
        if (criticalErrorCondition == 0 && (regs.ax == DOS_NO_MORE_FILES || regs.ax == DOS_FILE_NOT_FOUND)) return;
        FailDosCall(regs);
    }
}

// DOS writes the data straight from the memory segment; a block that runs
// past offset FFFFh goes on in the next 64 KB rather than wrapping round to
// offset 0 of the same segment.
bool TrySaveMemoryImage(const Text& path, uint16_t start, uint16_t count) {
    if (count == 0) FatalError(ERROR_ILLEGAL_ARGUMENT);
    uint16_t segment = MemorySegment();
    uint8_t header[IMAGE_HEADER_BYTES] = {
        IMAGE_SIGNATURE,
        static_cast<uint8_t>(segment & 0xFF), static_cast<uint8_t>(segment >> 8),
        static_cast<uint8_t>(start & 0xFF), static_cast<uint8_t>(start >> 8),
        static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8),
    };
    uint8_t trailer = IMAGE_END;

    Text asciiz = AsciizPath(path);
    // DOSBox's FAT driver, asked to create over an existing file, cuts it to
    // nothing without freeing its clusters: every start would lose the old
    // image's. Deleted first, they come back. A file that is not there, or
    // cannot go (read-only), is left for the create to report.
    MachineRegisters deletion;
    SetDsDx(deletion, asciiz.Bytes(), static_cast<uint16_t>(asciiz.Length()));
    DosCall(DOS_DELETE_FILE, deletion);
    MachineRegisters regs;  // CX = 0: a plain file
    SetDsDx(regs, asciiz.Bytes(), static_cast<uint16_t>(asciiz.Length()));
    if (!DosCall(DOS_CREATE_FILE, regs)) return false;
    uint16_t handle = regs.ax;

    FarAddress headerAt = NearToFar(header, IMAGE_HEADER_BYTES);
    WriteOrFail(handle, headerAt.segment, headerAt.offset, IMAGE_HEADER_BYTES);
    uint32_t roomInSegment = 0x10000u - start;
    uint16_t first = count <= roomInSegment ? count : static_cast<uint16_t>(roomInSegment);
    WriteOrFail(handle, segment, start, first);
    if (first < count) WriteOrFail(handle, static_cast<uint16_t>(segment + 0x1000), 0, static_cast<uint16_t>(count - first));
    FarAddress trailerAt = NearToFar(&trailer, 1);
    WriteOrFail(handle, trailerAt.segment, trailerAt.offset, 1);

    MachineRegisters closing{.bx = handle};
    if (!DosCall(DOS_CLOSE_FILE, closing)) FailDosCall(closing);
    return true;
}

void WriteStandardOutput(const void* bytes, uint16_t count) {
    MachineRegisters regs{.bx = STANDARD_OUTPUT, .cx = count};
    SetDsDx(regs, bytes, count);
    DosCall(DOS_WRITE_FILE, regs);
}

void PrintStandardOutputLine(const Text& line) {
    Text bytes = line + '\r';
    bytes += '\n';
    WriteStandardOutput(bytes.Bytes(), static_cast<uint16_t>(bytes.Length()));
    ResetConsoleState();
}
