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
#include "services/dos_paths.h"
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
constexpr int16_t LARGEST_SUBDIRECTORY_COUNT = 32767;

constexpr int16_t PROGRESS_ROW = 11;
constexpr int16_t PROGRESS_COLUMN = 22;
constexpr int16_t PROGRESS_WIDTH = 30;
constexpr int16_t PROGRESS_NAME_CHARS = 25;
// Small trees finish before a moving name could be read: the label stays.
constexpr int16_t PROGRESS_MIN_SUBDIRECTORIES = 6;

constexpr uint16_t NO_PARENT = 0xFFFF;
constexpr uint16_t PARENT_BYTES = 2;

// DOS may write here at any find-first of LookupFileSize, so it lives as long
// as the program.
FindBuffer fileTransferBuffer;

// The name and its NUL as DOS reads them: a name from the enumeration always
// fits, only a longer one needs a text.
constexpr uint16_t SIZE_LOOKUP_NAME_BYTES = 128;
uint8_t sizeLookupName[SIZE_LOOKUP_NAME_BYTES] = {};

int16_t IsEscape(const Text& key) { return CharCodeOrMinusOne(key) == ESCAPE_CODE ? -1 : 0; }

uint16_t RecordParent(const DirectoryList& list, uint16_t record) {
    return static_cast<uint16_t>(list.pool[record] | (list.pool[record + 1] << 8));
}

const uint8_t* RecordName(const DirectoryList& list, uint16_t record) { return list.pool + record + PARENT_BYTES; }

uint16_t RecordNameBytes(const DirectoryList& list, uint16_t record) {
    return static_cast<uint16_t>(strlen(reinterpret_cast<const char*>(RecordName(list, record))));
}

uint16_t NextRecord(const DirectoryList& list, uint16_t record) {
    return static_cast<uint16_t>(record + PARENT_BYTES + RecordNameBytes(list, record) + 1);
}

// -1 when stored, 0 when the pool has no room for it.
int16_t AppendRecord(DirectoryList& list, uint16_t parent, const Text& name) {
    int32_t need = PARENT_BYTES + static_cast<int32_t>(name.Length()) + 1;
    if (list.usedBytes + need > DIRECTORY_POOL_BYTES) return 0;
    uint8_t* at = list.pool + list.usedBytes;
    at[0] = static_cast<uint8_t>(parent & 0xFF);
    at[1] = static_cast<uint8_t>(parent >> 8);
    if (name.Length() > 0) memcpy(at + PARENT_BYTES, name.Bytes(), static_cast<size_t>(name.Length()));
    at[PARENT_BYTES + name.Length()] = 0;
    list.usedBytes = static_cast<uint16_t>(list.usedBytes + need);
    return -1;
}

// Parents always lie before their children, so the chain ends at entry 0.
Text RecordPath(const DirectoryList& list, uint16_t record) {
    int32_t length = 0;
    for (uint16_t at = record; at != NO_PARENT; at = RecordParent(list, at)) {
        length += RecordNameBytes(list, at);
        if (RecordParent(list, at) != NO_PARENT) length += 1;  // its closing "\"
    }
    Text path = Text::Sized(length);
    int32_t end = length;
    for (uint16_t at = record; at != NO_PARENT; at = RecordParent(list, at)) {
        if (RecordParent(list, at) != NO_PARENT) path.Bytes()[--end] = '\\';
        uint16_t nameBytes = RecordNameBytes(list, at);
        end -= nameBytes;
        memcpy(path.Bytes() + end, RecordName(list, at), nameBytes);
    }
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

void ResetDirectoryList(DirectoryList& list, const Text& startDirectory) {
    list.usedBytes = 0;
    Text entry = startDirectory;
    if (TextRight(entry, 1) != "\\") entry += '\\';
    AppendRecord(list, NO_PARENT, entry);
}

Text DirectoryListEntry(const DirectoryList& list, int16_t k) {
    if (k < 0 || list.usedBytes == 0) return Text();
    uint16_t record = 0;
    for (int16_t i = 0; i < k; ++i) {
        record = NextRecord(list, record);
        if (record >= list.usedBytes) return Text();
    }
    return RecordPath(list, record);
}

void BuildDirectoryList(DirectoryList& list, ScanTotals& totals) {
    totals.scanKey = Text();
    totals.listingTruncated = 0;
    int16_t& subdirectoryCount = totals.subdirectoryCount;
    subdirectoryCount = 0;
    if (list.usedBytes == 0) return;
    // A directory deeper than the machine's DOS can make current is left out
    // (entering it would end the scan with an error), and the count says so.
    int32_t longestPath = MachineDirectoryPathLimit(static_cast<uint8_t>(list.pool[PARENT_BYTES] - 'A'));
    uint16_t record = 0;
    for (int32_t i = 0; i <= subdirectoryCount; ++i, record = NextRecord(list, record)) {
        Text directory = RecordPath(list, record);
        // Every entry ends with a backslash: the enumeration adds the "*.*".
        Text name = FindFirstEntry(directory, WITH_DIRECTORIES);
        while (!name.IsEmpty()) {
            bool walked = (EntryAttributes(directory, name) & LISTED_ATTRIBUTE_MASK) == PLAIN_DIRECTORY;
            if (walked && TextLength(directory) + TextLength(name) > longestPath) {
                totals.listingTruncated = -1;
            } else if (walked) {
                if (subdirectoryCount == LARGEST_SUBDIRECTORY_COUNT || !AppendRecord(list, record, name)) {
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
    ResetDirectoryList(directoryList, current);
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
    uint16_t record = 0;
    for (int32_t k = 0; k <= scanTotals.subdirectoryCount; ++k, record = NextRecord(directoryList, record)) {
        Text directory = DirectoryToEnter(RecordPath(directoryList, record));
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
