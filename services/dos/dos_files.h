// Directory entries and files: the enumeration with its own find buffer,
// deleting by mask, writing memory image files, and lines to standard output.
#pragma once

#include <stdint.h>

#include "platform/dos_bios.h"
#include "services/runtime/text.h"

// The record DOS find-first and find-next write at the transfer address.
struct FindBuffer {
    uint8_t searchState[21] = {};  // DOS's own, which find-next resumes from
    uint8_t attribute = 0;
    uint8_t time[2] = {};
    uint8_t date[2] = {};
    uint8_t size[4] = {};   // little-endian
    uint8_t name[13] = {};  // NUL-terminated unless all 13 are used
};
static_assert(sizeof(FindBuffer) == 43, "DOS writes exactly 43 bytes");

// Makes `buffer` the DOS transfer address.
void SetTransferAddress(FindBuffer& buffer);

// The find buffers' state, reset at every program start.
void ResetEnumeration();

Text FindFirstEntry(const Text& mask, int16_t attributes);
// The same search without a text of the name, and its next steps: true
// while the enumeration stands on an entry, which EnumeratedEntry shows as
// DOS wrote it. A walk
// takes each entry's attribute and size from there instead of asking DOS
// again for what the search has just told. With `longNames` it searches
// with the long-name functions where DOS has them, for sizes of 4 GiB and
// more; the entry then shows the short name all the same.
bool StartEnumeration(const Text& mask, int16_t attributes, bool longNames = false);
bool AdvanceEnumeration();
// Closes the long-name search a walk left before its end.
void EndEnumeration();
// The entry's size, all 64 bits where the long-name search gave them.
uint64_t EnumeratedSize();
// True when DOS refused the last StartEnumeration's search itself (a path too
// long or not there, a disk error), as against finding nothing to list.
bool EnumerationRefused();
const FindBuffer& EnumeratedEntry();
void DeleteFiles(const Text& mask);
// A memory image file of `count` bytes (one at least) at the memory segment
// and `start`.
// The file may not be possible to make (a write-protected drive, a directory
// of that name): false, nothing written, when DOS refuses to create it;
// every other failure is fatal.
bool TrySaveMemoryImage(const Text& path, uint16_t start, uint16_t count);
// `count` bytes as they stand to DOS's standard output; what DOS cannot
// write is lost.
void WriteStandardOutput(const void* bytes, uint16_t count);
// A line and CR LF to DOS's standard output: the screen, or the file the
// command line sent it to (KELVORAN /? > HELP.TXT). The console then goes on
// from where DOS left the cursor. A line DOS cannot write is lost, as DOS's
// own commands lose it.
void PrintStandardOutputLine(const Text& line);
