// One host directory read the way an emulator's mount reads it: every entry
// stat'd once, given its 8.3 DOS name; and worker threads that read the
// directories a walk is about to ask for while it is busy with others.
#pragma once

#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_volume.h"

namespace sim {

using HostClock = std::chrono::steady_clock;

// The entries of a listing by DOS name: open addressing over their
// indexes, a few bytes an entry where a map would take a node each.
struct NameIndex {
    std::vector<uint32_t> slots;  // an entry's index + 1; 0 is free
};

struct HostListing {
    struct timespec mtime = {};  // of the directory, taken before its entries were read
    HostClock::time_point checked;
    HostClock::time_point listed;
    // Never changed once listed: searches keep it while the cache moves on.
    std::shared_ptr<const std::vector<DirEntry>> entries;
    NameIndex byName;
    // Its subdirectories only, kept to find the way below.
    bool directoriesOnly = false;
    // A volume's root stays whole while the cache makes room: a program
    // looks up its own files there after a walk (C:\KELVORAN.TMP), which
    // would read a large root again, every entry stat'd.
    bool volumeRoot = false;
};

// Room for `count` names, none taken yet.
void ResetNameIndex(NameIndex& index, size_t count);
// False when another entry has `entries[i]`'s name already; else it is taken.
bool TakeName(NameIndex& index, const std::vector<DirEntry>& entries, uint32_t i);
// nullptr when no entry has that name.
const DirEntry* FindName(const NameIndex& index, const std::vector<DirEntry>& entries, const std::string& name);

// The host's monotonic clock to a few milliseconds, which is all a trust of
// hundreds of them needs; a scan reads it on every lookup.
HostClock::time_point HostNow();

// Reads `dirPath` as it stands: 0, or the DOS error of a search there (3
// when it is no directory, 5 when it or its entries cannot be read). Safe
// on any thread.
int ReadHostListing(const std::string& dirPath, HostListing& out);
// Whether a directory on another file system than the one listing it is
// listed as a plain directory, or hidden from the walk.
void SetHostCrossMounts(bool walk);
// Which name of a hard-linked file counts its size is chosen anew.
void ForgetLinkedFileOwners();
// The next listing looks at the host's mount table again, however recently
// it was looked at.
void RecheckHostMounts();

// Asks the workers to read these directories, in this order, unless they
// have them already, and then the directories below each. These and the
// two below are for the simulated PC's own thread.
void ReadAheadHostDirectories(std::vector<std::string> dirPaths);
// The workers' listing of `dirPath`, waiting while one of them reads it.
// False when they have none; a directory they were yet to read is left to
// the caller.
bool TakeReadAheadListing(const std::string& dirPath, HostListing& out);
// Entries the walk no longer needs, freed by a worker when one comes by.
void DiscardHostEntries(std::shared_ptr<const std::vector<DirEntry>> entries);
// Drops what the workers hold and what they were asked for: the host changed.
void DropReadAhead();

}  // namespace sim
