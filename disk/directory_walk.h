// The directory walk: every subdirectory below the current directory of the
// default drive listed breadth first, the files of each one summed as it is
// listed.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

// The ten largest files of the tree, kept during the walk's one pass: a file
// goes in while the table has room or when it is larger than the smallest
// kept, so of equal sizes the first found stays. `directory` is the record of
// the directory it lies in.
constexpr int16_t LARGEST_FILE_COUNT = 10;
struct LargeFile {
    uint64_t bytes;
    uint32_t directory;
    uint8_t name[13];
};
struct LargestFiles {
    LargeFile files[LARGEST_FILE_COUNT] = {};
    int16_t count = 0;
    int16_t smallest = 0;  // the slot a larger file takes once the table is full
    uint64_t keepFrom = 0;  // no smaller file can go in
};

struct ScanTotals {
    int32_t subdirectoryCount = 0;
    // Summed 64 bits wide: a tree of 2 GiB or more must not wrap.
    int64_t treeBytes = 0;
    int64_t startDirectoryBytes = 0;
    Text scanKey;
    // A directory was left out: the list filled up (what it holds is still
    // walked), or a directory lay deeper than DOS can make current. The count
    // and the tree's bytes are then lower bounds.
    bool listingTruncated = false;
    LargestFiles largest;
};

extern ScanTotals scanTotals;

// The directories of one scan in the order found, breadth first; entry 0 is
// the start directory. Each record is {directory count and flags, bytes,
// parent record's offset (all ones for entry 0), name as DOS stores it, NUL},
// the numbers little-endian; entry 0's name is the whole start directory
// text. The walk leaves in each record its own files' bytes and flags;
// SumSubtrees turns them into its whole tree's. From the other end of the
// room an index of the records' offsets grows down, entry k for entry k of the
// list: going back over it sums each tree before its parent's, and the
// children of a directory, found side by side in it, are sorted where they
// lie. Full paths are rebuilt from the parent chain
// when needed, so thousands of directories fit in the room that a few hundred
// full paths would take from the one data segment. The pool inside the image
// (16-bit offsets and counts, 32-bit bytes) is all a pop-up may use, since the
// memory around a sleeping program is not ours; 28 KB hold some 1,500
// directories of 8-character names with their index and leave the data
// segment room for the rest of the program. A foreground
// scan lists into the machine's list room instead (32-bit offsets and counts,
// 64-bit bytes), when that is larger.
constexpr uint16_t DIRECTORY_POOL_BYTES = 28672;

// The pool comes last: the fields before it are then reached with short
// offsets.
struct DirectoryList {
    uint32_t usedBytes = 0;
    // The list room's size while the list lives there, else 0 (the pool).
    uint32_t roomBytes = 0;
    uint32_t entryCount = 0;
    bool summed = false;
    // The widths of a record's numbers, set with the list's place: the
    // pool's offsets and counts take 16 bits and its bytes 32, a room's 32
    // and 64.
    uint8_t parentBytes = 0;
    uint8_t sizeBytes = 0;
    uint8_t figureBytes = 0;  // the count and the bytes
    uint8_t drive = 0;  // entry 0's, 0-based: how deep DOS keeps a path depends on it
    // The top bit of a record's count: its figures are lower bounds.
    uint32_t partialFlag = 0;
    uint8_t pool[DIRECTORY_POOL_BYTES] = {};
};

// What a record says of its directory: after SumSubtrees, `bytes` and
// `directories` are its whole tree's (itself not counted), and `partial`
// says they are lower bounds; `refused` that its own files could not be
// searched.
struct DirectoryFigures {
    int64_t bytes;
    uint32_t directories;
    bool partial;
    bool refused;
};

extern DirectoryList directoryList;

void ScanDirectoryTree();
// Entry 0 must be set (ResetDirectoryList); fills entries 1 to
// totals.subdirectoryCount and sets all the totals. Esc ends it at once, the
// totals then as far as it came.
void BuildDirectoryList(DirectoryList& list, ScanTotals& totals);
// Empties the list and stores entry 0, given a closing "\" when it lacks one;
// the list lives in the list room when `roomBytes` is larger than the pool.
void ResetDirectoryList(DirectoryList& list, const Text& startDirectory, uint32_t roomBytes = 0);
// Once per scan, before the first figures of a tree are read.
void SumSubtrees(DirectoryList& list);
DirectoryFigures ReadFigures(const DirectoryList& list, uint32_t record);
uint32_t IndexEntry(const DirectoryList& list, uint32_t k);
uint32_t ParentRecord(const DirectoryList& list, uint32_t record);
// The record's name as stored (entry 0's: the start directory and "\").
Text RecordName(const DirectoryList& list, uint32_t record);
// The full path of a record, with no closing "\" but a root's.
Text DirectoryPath(const DirectoryList& list, uint32_t record);
// The same with its closing "\" always, for a name to follow.
Text RecordPath(const DirectoryList& list, uint32_t record);
// The children of `record`: entries `first` to `first + count - 1` of the
// index, largest tree first, equal ones by name.
struct Children {
    uint32_t first;
    uint32_t count;
};
Children SortedChildren(DirectoryList& list, uint32_t record);
