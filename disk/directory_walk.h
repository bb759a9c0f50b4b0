// The directory walk: every subdirectory below the current directory of the
// default drive listed breadth first, the files of each one summed as it is
// listed.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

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
};

extern ScanTotals scanTotals;

// The directories of one scan in the order found, breadth first; entry 0 is
// the start directory. Each record is {parent record's offset (little-endian;
// all ones for entry 0), name as DOS stores it, NUL}; entry 0's name is the
// whole start directory text. Full paths are rebuilt from the parent chain
// when needed, so thousands of directories fit in the room that a few hundred
// full paths would take from the one data segment. The pool inside the image
// (16-bit offsets) is all a pop-up may use, since the memory around a sleeping
// program is not ours; 24 KB hold some 2,200 directories of 8-character names
// and leave the data segment room for the rest of the program. A foreground
// scan lists into the machine's list room instead (32-bit offsets), when that
// is larger.
constexpr uint16_t DIRECTORY_POOL_BYTES = 24576;

struct DirectoryList {
    uint8_t pool[DIRECTORY_POOL_BYTES] = {};
    uint32_t usedBytes = 0;
    // The list room's size while the list lives there, else 0 (the pool).
    uint32_t roomBytes = 0;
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
