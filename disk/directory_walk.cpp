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


uint16_t EntryNameBytes(const FindBuffer& entry) {
    const void* end = memchr(entry.name, 0, sizeof entry.name);
    return end == nullptr ? sizeof entry.name : static_cast<uint16_t>(static_cast<const uint8_t*>(end) - entry.name);
}

bool IsEscape(const Text& key) { return CharCodeOrMinusOne(key) == ESCAPE_CODE; }

// True when the key read is Esc.
bool ReadScanKey(ScanTotals& totals) {
    totals.scanKey = ReadKey();
    return IsEscape(totals.scanKey);
}

constexpr uint32_t NO_PARENT = 0xFFFFFFFF;
// A record's head as read at once: the widest parent and a name from the
// enumeration with its NUL. Longer names (only entry 0's) are read on.
constexpr uint16_t RECORD_HEAD_BYTES = 4 + 13;

uint16_t ParentBytes(const DirectoryList& list) { return list.parentBytes; }
uint16_t SizeBytes(const DirectoryList& list) { return list.sizeBytes; }
uint16_t FigureBytes(const DirectoryList& list) { return list.figureBytes; }

void WriteList(const DirectoryList& list, uint32_t at, const uint8_t* from, uint16_t count) {
    if (list.roomBytes) MachineWriteListRoom(at, from, count);
    else memcpy(const_cast<uint8_t*>(list.pool) + at, from, count);
}

void ReadList(const DirectoryList& list, uint32_t at, void* into, uint16_t count) {
    if (list.roomBytes) MachineReadListRoom(at, into, count);
    else memcpy(into, list.pool + at, count);
}

// Both machines are little-endian: a number's low bytes are its stored ones.
// A count, with its flags, and an offset are as wide as the list keeps them.
uint32_t ReadField(const DirectoryList& list, uint32_t at) {
    uint32_t value = 0;
    ReadList(list, at, &value, ParentBytes(list));
    return value;
}

void WriteField(const DirectoryList& list, uint32_t at, uint32_t value) {
    WriteList(list, at, reinterpret_cast<const uint8_t*>(&value), ParentBytes(list));
}

// A record's bytes, after its count.
uint64_t ReadBytesField(const DirectoryList& list, uint32_t record) {
    uint64_t value = 0;
    ReadList(list, record + ParentBytes(list), &value, SizeBytes(list));
    return value;
}

uint32_t ListCapacity(const DirectoryList& list) { return list.roomBytes ? list.roomBytes : DIRECTORY_POOL_BYTES; }

uint32_t IndexAt(const DirectoryList& list, uint32_t k) { return ListCapacity(list) - (k + 1) * ParentBytes(list); }

// The flags in the top bits of a record's count.
uint32_t PartialFlag(const DirectoryList& list) { return list.partialFlag; }
// Entry 0's parent as stored: all ones in the width of an offset.
uint32_t NoParentField(const DirectoryList& list) { return PartialFlag(list) * 2 - 1; }
uint32_t RefusedFlag(const DirectoryList& list) { return PartialFlag(list) >> 1; }
uint32_t SortedFlag(const DirectoryList& list) { return PartialFlag(list) >> 2; }

// Both numbers in one write: a far one costs more than the bytes it moves.
// One routine for the walk and the sums (measured: fewer bytes than inlined).
__attribute__((noinline)) void WriteFigureFields(const DirectoryList& list, uint32_t record, uint32_t countField, uint64_t bytes) {
    uint32_t fields[3] = {countField};
    memcpy(reinterpret_cast<uint8_t*>(fields) + ParentBytes(list), &bytes, 8);
    WriteList(list, record, reinterpret_cast<const uint8_t*>(fields), FigureBytes(list));
}

// A record's parent and the length of its name. The head is fetched at
// once, which holds the whole of any name from the enumeration; only entry
// 0's long start directory is counted on byte by byte.
struct RecordHead {
    uint32_t parent;
    uint16_t nameBytes;
};

RecordHead ReadRecordHead(const DirectoryList& list, uint32_t record) {
    record += FigureBytes(list);
    uint16_t count = RECORD_HEAD_BYTES;
    if (record + count > list.usedBytes) count = static_cast<uint16_t>(list.usedBytes - record);
    uint8_t bytes[RECORD_HEAD_BYTES];
    ReadList(list, record, bytes, count);
    uint16_t parentBytes = ParentBytes(list);
    RecordHead head = {0, 0};
    memcpy(&head.parent, bytes, parentBytes);
    if (head.parent == NoParentField(list)) head.parent = NO_PARENT;
    uint16_t i = parentBytes;
    while (i < count && bytes[i] != 0) ++i;
    head.nameBytes = static_cast<uint16_t>(i - parentBytes);
    if (i < count) return head;
    for (uint32_t at = record + i;; ++at, ++head.nameBytes) {
        uint8_t byte = 0;
        ReadList(list, at, &byte, 1);
        if (byte == 0) return head;
    }
}

// The record's name, as long as its head says, to `into`.
void ReadName(const DirectoryList& list, uint32_t record, const RecordHead& head, uint8_t* into) {
    ReadList(list, record + FigureBytes(list) + ParentBytes(list), into, head.nameBytes);
}

// False when the list has no room for it and its index entry. The record
// goes in with one write; no start directory is longer than its buffer.
constexpr uint16_t LONGEST_RECORD = 12 + 4 + 128 + 1;

bool AppendRecord(DirectoryList& list, uint32_t parent, const uint8_t* name, uint16_t nameBytes) {
    uint16_t parentBytes = ParentBytes(list);
    uint16_t figureBytes = FigureBytes(list);
    uint16_t need = static_cast<uint16_t>(figureBytes + parentBytes + nameBytes + 1);
    if (need > LONGEST_RECORD || list.usedBytes + need > IndexAt(list, list.entryCount)) return false;
    uint32_t words[(LONGEST_RECORD + 3) / 4];
    words[0] = words[1] = words[2] = 0;  // the figures, at most 12 bytes
    uint8_t* record = reinterpret_cast<uint8_t*>(words);
    memcpy(record + figureBytes, &parent, 4);
    memcpy(record + figureBytes + parentBytes, name, nameBytes);
    record[need - 1] = 0;
    uint32_t at = list.usedBytes;
    WriteList(list, at, record, need);
    WriteList(list, IndexAt(list, list.entryCount++), reinterpret_cast<const uint8_t*>(&at), parentBytes);
    list.usedBytes += need;
    return true;
}

}  // namespace

// Parents always lie before their children, so the chain ends at entry 0.
Text RecordPath(const DirectoryList& list, uint32_t record) {
    int32_t length = 0;
    for (uint32_t at = record; at != NO_PARENT;) {
        RecordHead head = ReadRecordHead(list, at);
        length += head.nameBytes;
        if (head.parent != NO_PARENT) length += 1;  // its closing "\"
        at = head.parent;
    }
    Text path = Text::Sized(length);
    int32_t end = length;
    for (uint32_t at = record; at != NO_PARENT;) {
        RecordHead head = ReadRecordHead(list, at);
        if (head.parent != NO_PARENT) path.Bytes()[--end] = '\\';
        end -= head.nameBytes;
        ReadName(list, at, head, path.Bytes() + end);
        at = head.parent;
    }
    return path;
}

namespace {

// A file larger than the smallest kept takes that one's slot; the caller
// offers none below keepFrom.
void KeepLargeFile(LargestFiles& largest, uint64_t bytes, uint32_t directory, const FindBuffer& entry) {
    int16_t slot = largest.count < LARGEST_FILE_COUNT ? largest.count++ : largest.smallest;
    LargeFile& file = largest.files[slot];
    file.bytes = bytes;
    file.directory = directory;
    memcpy(file.name, entry.name, sizeof file.name);
    if (largest.count < LARGEST_FILE_COUNT) return;
    for (int16_t i = 0; i < LARGEST_FILE_COUNT; ++i) {
        if (largest.files[i].bytes < largest.files[largest.smallest].bytes) largest.smallest = i;
    }
    largest.keepFrom = largest.files[largest.smallest].bytes + 1;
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
// Entry 0's name is its whole path.
Text NextPath(const DirectoryList& list, PassPosition& at) {
    uint32_t record = at.record;
    RecordHead head = ReadRecordHead(list, record);
    at.record = record + FigureBytes(list) + ParentBytes(list) + head.nameBytes + 1;
    bool child = head.parent != NO_PARENT;
    if (child && head.parent != at.parent) {
        at.parentPath = RecordPath(list, head.parent);
        at.parent = head.parent;
    }
    int32_t parentBytes = child ? at.parentPath.Length() : 0;
    Text path = Text::Sized(parentBytes + head.nameBytes + child);
    memcpy(path.Bytes(), at.parentPath.Bytes(), static_cast<size_t>(parentBytes));
    ReadName(list, record, head, path.Bytes() + parentBytes);
    if (child) path.Bytes()[parentBytes + head.nameBytes] = '\\';
    return path;
}

}  // namespace

void ResetDirectoryList(DirectoryList& list, const Text& startDirectory, uint32_t roomBytes) {
    list.usedBytes = 0;
    list.entryCount = 0;
    list.summed = false;
    bool inRoom = roomBytes > DIRECTORY_POOL_BYTES;
    list.roomBytes = inRoom ? roomBytes : 0;
    uint8_t width = inRoom ? 4 : 2;
    list.parentBytes = width;
    list.sizeBytes = static_cast<uint8_t>(width * 2);
    list.figureBytes = static_cast<uint8_t>(width * 3);
    list.partialFlag = inRoom ? 0x80000000u : 0x8000u;
    Text entry = startDirectory;
    int16_t length = entry.Length();
    if (length == 0 || entry.At(static_cast<int16_t>(length - 1)) != '\\') entry += '\\';
    list.drive = static_cast<uint8_t>(entry.At(0) - 'A');
    AppendRecord(list, NO_PARENT, entry.Bytes(), static_cast<uint16_t>(entry.Length()));
}

// One enumeration per directory, with directories as well as files: what
// the find buffer says of each entry lists a plain subdirectory or counts a
// file, so DOS is asked nothing twice. Sizes are read unsigned: a file of
// 2 GiB or more still adds its length, and where DOS has long names, one of
// 4 GiB or more all of it.
void BuildDirectoryList(DirectoryList& list, ScanTotals& totals) {
    totals.scanKey = Text();
    totals.listingTruncated = false;
    totals.treeBytes = 0;
    totals.startDirectoryBytes = 0;
    totals.largest = LargestFiles();
    LargestFiles& largest = totals.largest;
    int32_t& subdirectoryCount = totals.subdirectoryCount;
    subdirectoryCount = 0;
    if (list.usedBytes == 0) return;
    // A directory deeper than the machine's DOS keeps as a current directory
    // is left out (a DOS refuses a longer directory path in a search too),
    // and the count says so.
    int32_t longestPath = MachineDirectoryPathLimit(list.drive);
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
        int64_t ownBytes = 0;
        uint32_t flags = 0;
        bool onEntry = StartEnumeration(directory, WITH_DIRECTORIES, true);
        // A directory DOS would not search (a start directory deeper than
        // it searches, a disk error) adds nothing, and the count says so.
        if (EnumerationRefused()) flags = PartialFlag(list) | RefusedFlag(list);
        for (; onEntry; onEntry = AdvanceEnumeration()) {
            if ((entry.attribute & LISTED_ATTRIBUTE_MASK) == PLAIN_DIRECTORY) {
                uint16_t nameBytes = EntryNameBytes(entry);
                if (directoryBytes + nameBytes > longestPath) {
                    flags |= PartialFlag(list);
                } else if (!listFull && AppendRecord(list, record, entry.name, nameBytes)) {
                    ShowScanProgress(progress, directory, ++subdirectoryCount);
                } else {
                    // The directories listed so far are still walked.
                    listFull = true;
                    flags |= PartialFlag(list);
                }
            } else if ((entry.attribute & SPECIAL_ATTRIBUTES) == 0) {
                uint64_t bytes = EnumeratedSize();
                ownBytes += bytes;
                if (bytes >= largest.keepFrom) KeepLargeFile(largest, bytes, record, entry);
            }
            if (++namesUnwatched < KEY_POLL_NAMES) continue;
            namesUnwatched = 0;
            if (ReadScanKey(totals)) break;
        }
        if (flags) totals.listingTruncated = true;
        totals.treeBytes += ownBytes;
        if (i == 0) totals.startDirectoryBytes = ownBytes;
        // What the pool's 32 bits do not hold is kept as a lower bound. A
        // record starts with a count of 0 and no flags.
        uint64_t kept = static_cast<uint64_t>(ownBytes);
        if (!list.roomBytes && kept > 0xFFFFFFFFu) {
            kept = 0xFFFFFFFFu;
            flags |= PartialFlag(list);
        }
        WriteFigureFields(list, record, flags, kept);
        if (IsEscape(totals.scanKey) || ReadScanKey(totals)) return;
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
    EndEnumeration();
}

uint32_t IndexEntry(const DirectoryList& list, uint32_t k) {
    return ReadField(list, IndexAt(list, k));
}

uint32_t ParentRecord(const DirectoryList& list, uint32_t record) {
    return ReadRecordHead(list, record).parent;
}

DirectoryFigures ReadFigures(const DirectoryList& list, uint32_t record) {
    uint32_t field = ReadField(list, record);
    uint32_t flags = PartialFlag(list) | RefusedFlag(list) | SortedFlag(list);
    return {static_cast<int64_t>(ReadBytesField(list, record)), field & ~flags,
            (field & PartialFlag(list)) != 0, (field & RefusedFlag(list)) != 0};
}

// Children lie after their parents in the index, so going back over it
// finishes each tree before its parent takes it in; a family lies side by
// side there, so its sums are gathered first and added to the parent once,
// and each record costs one read of its fields. A sum beyond the pool's 32
// bits stops there and says it is a lower bound.
namespace {

struct Family {
    uint32_t parent = NO_PARENT;
    uint64_t bytes = 0;
    uint32_t directories = 0;
    uint32_t flags = 0;
};

void AddFamilyToParent(const DirectoryList& list, Family& family) {
    if (family.parent == NO_PARENT) return;
    uint64_t most = list.roomBytes ? ~0ull >> 1 : 0xFFFFFFFFull;
    uint32_t field = ReadField(list, family.parent) + family.directories;
    uint64_t bytes = ReadBytesField(list, family.parent) + family.bytes;
    if (bytes > most) {
        bytes = most;
        field |= PartialFlag(list);
    }
    WriteFigureFields(list, family.parent, field | family.flags, bytes);
    family = Family();
}

}  // namespace

void SumSubtrees(DirectoryList& list) {
    if (list.summed) return;
    list.summed = true;
    uint32_t flags = PartialFlag(list) | RefusedFlag(list) | SortedFlag(list);
    Family family;
    uint16_t parentBytes = ParentBytes(list);
    for (uint32_t k = list.entryCount; k-- > 1;) {
        uint32_t record = IndexEntry(list, k);
        // The family gathered last may be this record's own: it goes in
        // before the record is read.
        if (family.parent == record) AddFamilyToParent(list, family);
        // The count, the bytes and the parent lie side by side.
        uint8_t fields[16];
        uint32_t field = 0;
        uint32_t parent = 0;
        uint64_t bytes = 0;
        ReadList(list, record, fields, static_cast<uint16_t>(FigureBytes(list) + parentBytes));
        memcpy(&field, fields, parentBytes);
        memcpy(&bytes, fields + parentBytes, SizeBytes(list));
        memcpy(&parent, fields + FigureBytes(list), parentBytes);
        if (parent != family.parent) {
            AddFamilyToParent(list, family);
            family.parent = parent;
        }
        family.bytes += bytes;
        family.directories += (field & ~flags) + 1;
        family.flags |= field & PartialFlag(list);
    }
    AddFamilyToParent(list, family);
}

Text RecordName(const DirectoryList& list, uint32_t record) {
    RecordHead head = ReadRecordHead(list, record);
    Text name = Text::Sized(head.nameBytes);
    ReadName(list, record, head, name.Bytes());
    return name;
}

Text DirectoryPath(const DirectoryList& list, uint32_t record) {
    Text path = RecordPath(list, record);
    int16_t length = path.Length();
    if (length > 3) path = TextLeft(path, static_cast<int16_t>(length - 1));
    return path;
}

namespace {

// Larger trees first; of equal ones the name first in byte order.
bool ListedBefore(const DirectoryList& list, uint32_t a, uint32_t b) {
    uint64_t aBytes = ReadBytesField(list, a);
    uint64_t bBytes = ReadBytesField(list, b);
    if (aBytes != bBytes) return aBytes > bBytes;
    return RecordName(list, a) < RecordName(list, b);
}

// The first index entry past 0 whose parent lies at or after `record`: the
// parents go up along the index, however each family is ordered.
uint32_t FirstChildAtOrAfter(const DirectoryList& list, uint32_t record) {
    uint32_t low = 1;
    uint32_t high = list.entryCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (ParentRecord(list, IndexEntry(list, middle)) < record) low = middle + 1;
        else high = middle;
    }
    return low;
}

}  // namespace

// Sorted once, where they lie (a shell sort: a family of a thousand takes
// a fraction of a second on the slowest machine), and marked so.
Children SortedChildren(DirectoryList& list, uint32_t record) {
    Children children;
    children.first = FirstChildAtOrAfter(list, record);
    children.count = FirstChildAtOrAfter(list, record + 1) - children.first;
    uint32_t field = ReadField(list, record);
    if (field & SortedFlag(list)) return children;
    uint32_t gap = 1;
    while (gap < children.count / 3) gap = gap * 3 + 1;
    for (; gap > 0; gap /= 3) {
        for (uint32_t i = gap; i < children.count; ++i) {
            uint32_t moving = IndexEntry(list, children.first + i);
            uint32_t j = i;
            for (; j >= gap; j -= gap) {
                uint32_t before = IndexEntry(list, children.first + j - gap);
                if (!ListedBefore(list, moving, before)) break;
                WriteField(list, IndexAt(list, children.first + j), before);
            }
            WriteField(list, IndexAt(list, children.first + j), moving);
        }
    }
    WriteField(list, record, field | SortedFlag(list));
    return children;
}
