// The directory walk: every subdirectory below the current directory of the
// default drive listed breadth first, the files of each one summed as it is
// listed.
#include "disk/directory_walk.h"

#include <stdint.h>
#include <string.h>

#include "disk/scan_window.h"
#include "platform/machine.h"
#include "services/console/console.h"
#include "services/console/keys.h"
#include "services/dos/dos_drives.h"
#include "services/dos/dos_files.h"
#include "services/residency/program_memory.h"
#include "services/residency/resident.h"
#include "services/runtime/text_functions.h"

ScanTotals scanTotals;
DirectoryList directoryList;

namespace {

constexpr int16_t WITH_DIRECTORIES = ATTRIBUTE_DIRECTORY;
// Read-only, hidden, system, volume label and directory: only a plain
// directory, archive bit aside, is walked into.
constexpr int16_t LISTED_ATTRIBUTE_MASK = 31;
constexpr int16_t PLAIN_DIRECTORY = ATTRIBUTE_DIRECTORY;

constexpr int16_t ESCAPE_CODE = 27;
// More than any block holds: the block shrinks to the program's own size.
constexpr int32_t DOWN_TO_THE_PROGRAM_SIZE = -655360;

// The keyboard is looked at after every directory and every so many names
// within a long one: Esc still ends the walk at once as far as anyone can
// tell, and a poll per name would cost as much as the search itself.
constexpr int16_t KEY_POLL_NAMES = 16;


uint32_t RecordedSize(const FindBuffer& entry) {
    const uint8_t* field = entry.size;
    return static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8) |
           (static_cast<uint32_t>(field[2]) << 16) | (static_cast<uint32_t>(field[3]) << 24);
}

uint16_t EntryNameBytes(const FindBuffer& entry) {
    const void* end = memchr(entry.name, 0, sizeof entry.name);
    return end == nullptr ? sizeof entry.name : static_cast<uint16_t>(static_cast<const uint8_t*>(end) - entry.name);
}

bool IsEscape(const Text& key) { return CharCodeOrMinusOne(key) == ESCAPE_CODE; }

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

// False when the list has no room for it.
bool AppendRecord(DirectoryList& list, uint32_t parent, const uint8_t* name, uint16_t nameBytes) {
    uint16_t parentBytes = ParentBytes(list);
    uint32_t need = parentBytes + static_cast<uint32_t>(nameBytes) + 1;
    if (list.usedBytes + need > ListCapacity(list)) return false;
    uint8_t head[4] = {static_cast<uint8_t>(parent), static_cast<uint8_t>(parent >> 8), static_cast<uint8_t>(parent >> 16),
                       static_cast<uint8_t>(parent >> 24)};
    uint8_t end = 0;
    WriteList(list, list.usedBytes, head, parentBytes);
    if (nameBytes > 0) WriteList(list, list.usedBytes + parentBytes, name, nameBytes);
    WriteList(list, list.usedBytes + need - 1, &end, 1);
    list.usedBytes += need;
    return true;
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

}  // namespace

void ResetDirectoryList(DirectoryList& list, const Text& startDirectory, uint32_t roomBytes) {
    list.usedBytes = 0;
    list.roomBytes = roomBytes > DIRECTORY_POOL_BYTES ? roomBytes : 0;
    Text entry = startDirectory;
    if (TextRight(entry, 1) != "\\") entry += '\\';
    AppendRecord(list, NO_PARENT, entry.Bytes(), static_cast<uint16_t>(entry.Length()));
}

// One enumeration per directory, with directories as well as files: what
// the find buffer says of each entry lists a plain subdirectory or counts a
// file, so DOS is asked nothing twice. Sizes are read unsigned: a file of
// 2 GiB or more still adds its length.
void BuildDirectoryList(DirectoryList& list, ScanTotals& totals) {
    totals.scanKey = Text();
    totals.listingTruncated = false;
    totals.treeBytes = 0;
    totals.startDirectoryBytes = 0;
    int32_t& subdirectoryCount = totals.subdirectoryCount;
    subdirectoryCount = 0;
    if (list.usedBytes == 0) return;
    // A directory deeper than the machine's DOS keeps as a current directory
    // is left out (a DOS refuses a longer directory path in a search too),
    // and the count says so.
    int32_t longestPath = MachineDirectoryPathLimit(static_cast<uint8_t>(RecordPath(list, 0).At(0) - 'A'));
    bool listFull = false;
    const FindBuffer& entry = EnumeratedEntry();
    PassPosition position;
    ScanProgress progress;
    for (int32_t i = 0; i <= subdirectoryCount; ++i) {
        uint32_t record = position.record;
        // Every entry ends with a backslash: the enumeration adds the "*.*".
        Text directory = NextPath(list, position);
        ShowScanProgress(progress, directory, subdirectoryCount);
        int32_t directoryBytes = directory.Length();
        int16_t namesUnwatched = 0;
        bool onEntry = StartEnumeration(directory, WITH_DIRECTORIES);
        // A directory DOS would not search (a start directory deeper than
        // it searches, a disk error) adds nothing, and the count says so.
        if (EnumerationRefused()) totals.listingTruncated = true;
        for (; onEntry; onEntry = AdvanceEnumeration()) {
            if ((entry.attribute & LISTED_ATTRIBUTE_MASK) == PLAIN_DIRECTORY) {
                uint16_t nameBytes = EntryNameBytes(entry);
                if (directoryBytes + nameBytes > longestPath) {
                    totals.listingTruncated = true;
                } else if (!listFull && AppendRecord(list, record, entry.name, nameBytes)) {
                    ShowScanProgress(progress, directory, ++subdirectoryCount);
                } else {
                    // The directories listed so far are still walked.
                    listFull = true;
                    totals.listingTruncated = true;
                }
            } else if ((entry.attribute & SPECIAL_ATTRIBUTES) == 0) {
                int64_t bytes = RecordedSize(entry);
                totals.treeBytes += bytes;
                if (i == 0) totals.startDirectoryBytes += bytes;
            }
            if (++namesUnwatched < KEY_POLL_NAMES) continue;
            namesUnwatched = 0;
            totals.scanKey = ReadKey();
            if (IsEscape(totals.scanKey)) return;
        }
        totals.scanKey = ReadKey();
        if (IsEscape(totals.scanKey)) return;
    }
}

// The walk never changes the current directory: every directory is
// enumerated by its full path, so the start directory stays current on
// every way out, Esc and Ctrl+Break included.
void ScanDirectoryTree() {
    Text current = CurrentDirectory("");
    // The room stays taken to the program's end (TerminateProgram gives it
    // back), so the list can still be read after the scan.
    // An .EXE starts owning all free memory: the block shrinks to the
    // program's own size first (a pop-up's block is left alone).
    uint32_t roomBytes = 0;
    if (!ProgramIsResident()) {
        ResizeProgramMemory(DOWN_TO_THE_PROGRAM_SIZE);
        roomBytes = MachineTakeListRoom();
    }
    if (roomBytes <= DIRECTORY_POOL_BYTES) MachineGiveListRoomBack();
    ResetDirectoryList(directoryList, current, roomBytes);
    BuildDirectoryList(directoryList, scanTotals);
}
