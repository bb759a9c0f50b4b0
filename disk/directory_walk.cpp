// The directory walk: every subdirectory below the current directory of the
// default drive listed breadth first, then the files of each one summed.
#include "disk/directory_walk.h"

#include <stdint.h>
#include <string.h>

#include "platform/machine.h"
#include "screen/text_utilities.h"
#include "services/console.h"
#include "services/dos_call.h"
#include "services/dos_drives.h"
#include "services/dos_files.h"
#include "services/dos_memory.h"
#include "services/dos_paths.h"
#include "services/resident.h"
#include "services/text_functions.h"

ScanTotals scanTotals;
DirectoryList directoryList;

namespace {

constexpr int16_t NORMAL_FILES = 0;
constexpr int16_t WITH_DIRECTORIES = ATTRIBUTE_DIRECTORY;
// Read-only, hidden, system, volume label and directory: only a plain
// directory, archive bit aside, is walked into.
constexpr int16_t LISTED_ATTRIBUTE_MASK = 31;
constexpr int16_t PLAIN_DIRECTORY = ATTRIBUTE_DIRECTORY;

constexpr int16_t ESCAPE_CODE = 27;
constexpr int32_t CONVENTIONAL_MEMORY_BYTES = 655360;

constexpr int16_t PROGRESS_ROW = 11;
constexpr int16_t PROGRESS_COLUMN = 22;
constexpr int16_t PROGRESS_WIDTH = 30;
constexpr int16_t PROGRESS_NAME_CHARS = 25;
// Small trees finish before a moving name could be read: the label stays.
constexpr int16_t PROGRESS_MIN_SUBDIRECTORIES = 6;


// DOS may write here at any find-first of LookupFileSize, so it lives as long
// as the program.
FindBuffer fileTransferBuffer;

// The name and its NUL as DOS reads them: a name from the enumeration always
// fits, only a longer one needs a text.
constexpr uint16_t SIZE_LOOKUP_NAME_BYTES = 128;
uint8_t sizeLookupName[SIZE_LOOKUP_NAME_BYTES] = {};

int16_t IsEscape(const Text& key) { return CharCodeOrMinusOne(key) == ESCAPE_CODE ? -1 : 0; }

constexpr uint32_t NO_PARENT = 0xFFFFFFFF;
// A record's head as read at once: the widest parent and a name from the
// enumeration with its NUL. Longer names (only entry 0's) are read on.
constexpr uint16_t RECORD_HEAD_BYTES = 4 + 13;

uint16_t ParentBytes(const DirectoryList& list) { return list.roomBytes ? 4 : 2; }

void WriteList(DirectoryList& list, uint32_t at, const uint8_t* from, uint16_t count) {
    if (list.roomBytes) MachineWriteListRoom(at, from, count);
    else memcpy(list.pool + at, from, count);
}

uint32_t ListCapacity(const DirectoryList& list) { return list.roomBytes ? list.roomBytes : DIRECTORY_POOL_BYTES; }

// A record's parent and name. In the pool the name is read where it lies;
// from the list room the head is fetched at once, which holds the whole of
// any name from the enumeration; only entry 0's long start directory is
// counted on byte by byte (and `whole` is false).
struct RecordHead {
    uint32_t parent = NO_PARENT;
    uint16_t nameBytes = 0;
    bool whole = true;
    const uint8_t* name = nullptr;
    uint8_t fetched[RECORD_HEAD_BYTES] = {};
};

void ReadRecordHead(const DirectoryList& list, uint32_t record, RecordHead& head) {
    const uint8_t* bytes = list.pool + record;
    uint16_t count = 0xFFFF;
    if (list.roomBytes) {
        count = RECORD_HEAD_BYTES;
        if (record + count > list.usedBytes) count = static_cast<uint16_t>(list.usedBytes - record);
        MachineReadListRoom(record, head.fetched, count);
        bytes = head.fetched;
    }
    uint16_t parentBytes = ParentBytes(list);
    head.parent = bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8);
    if (parentBytes == 4) head.parent |= (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    else if (head.parent == 0xFFFF) head.parent = NO_PARENT;
    head.name = bytes + parentBytes;
    uint16_t i = parentBytes;
    while (i < count && bytes[i] != 0) ++i;
    head.nameBytes = static_cast<uint16_t>(i - parentBytes);
    head.whole = i < count;
    if (head.whole) return;
    for (uint32_t at = record + i;; ++at, ++head.nameBytes) {
        uint8_t byte = 0;
        MachineReadListRoom(at, &byte, 1);
        if (byte == 0) return;
    }
}

// -1 when stored, 0 when the list has no room for it.
int16_t AppendRecord(DirectoryList& list, uint32_t parent, const Text& name) {
    uint16_t parentBytes = ParentBytes(list);
    uint32_t need = parentBytes + static_cast<uint32_t>(name.Length()) + 1;
    if (list.usedBytes + need > ListCapacity(list)) return 0;
    uint8_t head[4] = {static_cast<uint8_t>(parent), static_cast<uint8_t>(parent >> 8), static_cast<uint8_t>(parent >> 16),
                       static_cast<uint8_t>(parent >> 24)};
    uint8_t end = 0;
    WriteList(list, list.usedBytes, head, parentBytes);
    if (name.Length() > 0) WriteList(list, list.usedBytes + parentBytes, name.Bytes(), static_cast<uint16_t>(name.Length()));
    WriteList(list, list.usedBytes + need - 1, &end, 1);
    list.usedBytes += need;
    return -1;
}

// Parents always lie before their children, so the chain ends at entry 0.
Text RecordPath(const DirectoryList& list, uint32_t record) {
    int32_t length = 0;
    RecordHead head;
    for (uint32_t at = record; at != NO_PARENT;) {
        ReadRecordHead(list, at, head);
        length += head.nameBytes;
        if (head.parent != NO_PARENT) length += 1;  // its closing "\"
        at = head.parent;
    }
    Text path = Text::Sized(length);
    int32_t end = length;
    for (uint32_t at = record; at != NO_PARENT;) {
        ReadRecordHead(list, at, head);
        if (head.parent != NO_PARENT) path.Bytes()[--end] = '\\';
        end -= head.nameBytes;
        if (head.whole) memcpy(path.Bytes() + end, head.name, head.nameBytes);
        else MachineReadListRoom(at + ParentBytes(list), path.Bytes() + end, head.nameBytes);
        at = head.parent;
    }
    return path;
}

// The passes go through the list in order, and the children of a directory
// lie side by side: the parent's path, kept from the last record, spares
// rebuilding the whole chain for each.
struct PassPosition {
    uint32_t record = 0;
    uint32_t parent = NO_PARENT;
    Text parentPath;
};

// The path of the record at `at`, which then moves to the next record.
Text NextPath(const DirectoryList& list, PassPosition& at) {
    RecordHead head;
    ReadRecordHead(list, at.record, head);
    uint32_t record = at.record;
    at.record = record + ParentBytes(list) + head.nameBytes + 1;
    if (head.parent == NO_PARENT) return RecordPath(list, record);
    if (head.parent != at.parent) {
        at.parentPath = RecordPath(list, head.parent);
        at.parent = head.parent;
    }
    int32_t parentBytes = at.parentPath.Length();
    Text path = Text::Sized(parentBytes + head.nameBytes + 1);
    memcpy(path.Bytes(), at.parentPath.Bytes(), static_cast<size_t>(parentBytes));
    memcpy(path.Bytes() + parentBytes, head.name, head.nameBytes);
    path.Bytes()[parentBytes + head.nameBytes] = '\\';
    return path;
}

// A listed entry as a directory to change to: no closing "\" except for a root.
Text DirectoryToEnter(const Text& entry) {
    Text directory = TextLeft(entry, TextLength(entry) - 1);
    if (TextLength(directory) == 2) directory += '\\';
    return directory;
}

void ShowProgress(const Text& directory) {
    MoveCursor(PROGRESS_ROW, PROGRESS_COLUMN);
    PrintText(FitToWidth(CutWithEllipsis(directory, PROGRESS_NAME_CHARS, PROGRESS_NAME_CHARS), PROGRESS_WIDTH));
}

// Sizes are read unsigned: a file of 2 GiB or more still adds its length.
void SumCurrentDirectory(ScanTotals& totals, int16_t isStartDirectory) {
    Text name = FindFirstEntry("*.*", NORMAL_FILES);
    while (!name.IsEmpty()) {
        int32_t size = 0;
        int16_t failed = 0;
        LookupFileSize(name, size, failed);
        if (!failed) {
            int64_t bytes = static_cast<uint32_t>(size);
            totals.treeBytes += bytes;
            if (isStartDirectory) totals.startDirectoryBytes += bytes;
        }
        name = FindNextEntry();
    }
}

}  // namespace

void ResetDirectoryList(DirectoryList& list, const Text& startDirectory, uint32_t roomBytes) {
    list.usedBytes = 0;
    list.roomBytes = roomBytes > DIRECTORY_POOL_BYTES ? roomBytes : 0;
    Text entry = startDirectory;
    if (TextRight(entry, 1) != "\\") entry += '\\';
    AppendRecord(list, NO_PARENT, entry);
}

Text DirectoryListEntry(const DirectoryList& list, int32_t k) {
    PassPosition position;
    Text path;
    for (int32_t i = 0; i <= k; ++i) {
        if (position.record >= list.usedBytes) return Text();
        path = NextPath(list, position);
    }
    return path;
}

void BuildDirectoryList(DirectoryList& list, ScanTotals& totals) {
    totals.scanKey = Text();
    totals.listingTruncated = 0;
    int32_t& subdirectoryCount = totals.subdirectoryCount;
    subdirectoryCount = 0;
    if (list.usedBytes == 0) return;
    // A directory deeper than the machine's DOS can make current is left out
    // (entering it would end the scan with an error), and the count says so.
    int32_t longestPath = MachineDirectoryPathLimit(static_cast<uint8_t>(RecordPath(list, 0).At(0) - 'A'));
    PassPosition position;
    for (int32_t i = 0; i <= subdirectoryCount; ++i) {
        uint32_t record = position.record;
        Text directory = NextPath(list, position);
        // Every entry ends with a backslash: the enumeration adds the "*.*".
        Text name = FindFirstEntry(directory, WITH_DIRECTORIES);
        while (!name.IsEmpty()) {
            bool walked = (EntryAttributes(directory, name) & LISTED_ATTRIBUTE_MASK) == PLAIN_DIRECTORY;
            if (walked && TextLength(directory) + TextLength(name) > longestPath) {
                totals.listingTruncated = -1;
            } else if (walked) {
                if (!AppendRecord(list, record, name)) {
                    totals.listingTruncated = -1;
                    return;
                }
                ++subdirectoryCount;
            }
            name = FindNextEntry();
            totals.scanKey = ReadKey();
            if (IsEscape(totals.scanKey)) return;
        }
    }
}

void ScanDirectoryTree() {
    Text current = CurrentDirectory("");
    // The room stays taken to the program's end (TerminateProgram gives it
    // back), so the list can still be read after the scan.
    // An .EXE starts owning all free memory: the block shrinks to the
    // program's own size first (a pop-up's block is left alone).
    uint32_t roomBytes = 0;
    if (!ProgramIsResident()) {
        ResizeProgramMemory(-CONVENTIONAL_MEMORY_BYTES);
        roomBytes = MachineTakeListRoom();
    }
    if (roomBytes <= DIRECTORY_POOL_BYTES) MachineGiveListRoomBack();
    ResetDirectoryList(directoryList, current, roomBytes);
    Text startDirectory = DirectoryToEnter(DirectoryListEntry(directoryList, 0));

    KeepDirectoryForEnd(startDirectory);
    BuildDirectoryList(directoryList, scanTotals);
    if (IsEscape(scanTotals.scanKey)) {
        ChangeDirectory(startDirectory);
        KeepDirectoryForEnd(Text());
        return;
    }

    scanTotals.treeBytes = 0;
    scanTotals.startDirectoryBytes = 0;
    int16_t showProgress = scanTotals.subdirectoryCount >= PROGRESS_MIN_SUBDIRECTORIES ? -1 : 0;
    PassPosition position;
    for (int32_t k = 0; k <= scanTotals.subdirectoryCount; ++k) {
        Text directory = DirectoryToEnter(NextPath(directoryList, position));
        ChangeDirectory(directory);
        if (showProgress) ShowProgress(directory);
        SumCurrentDirectory(scanTotals, k == 0 ? -1 : 0);
        scanTotals.scanKey = ReadKey();
        if (IsEscape(scanTotals.scanKey)) break;
    }
    ChangeDirectory(startDirectory);
    KeepDirectoryForEnd(Text());
}

void LookupFileSize(const Text& name, int32_t& size, int16_t& failed) {
    failed = 0;
    SetTransferAddress(fileTransferBuffer);

    Text longName;
    int16_t nameBytes = name.Length();
    PathRoom asciiz = RoomForPath(sizeLookupName, SIZE_LOOKUP_NAME_BYTES, nameBytes, longName);
    if (nameBytes > 0) memcpy(asciiz.bytes, name.Bytes(), static_cast<size_t>(nameBytes));
    asciiz.bytes[nameBytes] = 0;
    MachineRegisters regs{.cx = NORMAL_FILES};
    SetDsDx(regs, asciiz.bytes, asciiz.roomBytes);
    if (!DosCall(DOS_FIND_FIRST, regs)) {
        failed = -1;
        return;
    }
    const uint8_t* field = fileTransferBuffer.size;
    uint32_t bytes = static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8) |
                     (static_cast<uint32_t>(field[2]) << 16) | (static_cast<uint32_t>(field[3]) << 24);
    size = static_cast<int32_t>(bytes);
}
