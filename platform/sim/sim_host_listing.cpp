// Reading host directories for the simulated PC's host volumes.
#include "platform/sim/sim_host_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace sim {

namespace {

bool ValidDosChar(unsigned char c) {
    if (c >= 128) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// DOS time and date of host times; files of one directory mostly share a
// second, and converting to local time is the dear part.
struct DosStampCache {
    bool valid = false;
    time_t seconds = 0;
    uint16_t time = 0;
    uint16_t date = 0;
};

void HostDosStamp(time_t t, DosStampCache& cache) {
    if (cache.valid && cache.seconds == t) return;
    struct tm tm = {};
    localtime_r(&t, &tm);
    cache.valid = true;
    cache.seconds = t;
    cache.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    int year = tm.tm_year + 1900;
    cache.date = year < 1980 ? DosDate(1980, 1, 1) : DosDate(year, tm.tm_mon + 1, tm.tm_mday);
}

bool Plain83(const std::string& upper) {
    size_t dot = upper.find('.');
    size_t baseLength = dot == std::string::npos ? upper.size() : dot;
    size_t extLength = dot == std::string::npos ? 0 : upper.size() - dot - 1;
    if (baseLength == 0 || baseLength > 8 || extLength > 3) return false;
    if (dot != std::string::npos && extLength == 0) return false;
    for (size_t i = 0; i < upper.size(); ++i)
        if (i != dot && !ValidDosChar(static_cast<unsigned char>(upper[i]))) return false;
    return true;
}

// Up to `limit` characters of a name part that DOS takes, upper case; the
// others become "_", blanks and dots are left out.
std::string CleanPart(const char* text, size_t length, size_t limit) {
    std::string out;
    for (size_t i = 0; i < length && out.size() < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (ValidDosChar(c) && c != '~') out += static_cast<char>(c);
        else if (c != ' ' && c != '.') out += '_';
    }
    return out;
}

// Names given in host order sorted (`entries` comes so), so a directory gets
// the same DOS names every time: first the upper-case 8.3 names as they
// stand, then the lower-case ones, then the rest mangled, each in that
// order. `taken` ends as the index of the entries by DOS name.
void AssignNames(std::vector<DirEntry>& entries, NameIndex& taken) {
    ResetNameIndex(taken, entries.size());
    enum : uint8_t { NAMED, LOWER_CASE, MANGLED };
    std::vector<uint8_t> state(entries.size(), MANGLED);
    for (size_t i = 0; i < entries.size(); ++i) {
        DirEntry& e = entries[i];
        if (e.hostName.size() > 12) continue;  // no 8.3 name
        e.name = UpperAscii(e.hostName);
        if (!Plain83(e.name)) continue;
        state[i] = e.name == e.hostName && TakeName(taken, entries, static_cast<uint32_t>(i)) ? NAMED : LOWER_CASE;
    }
    // Lower-case names that are 8.3 otherwise keep their name when free.
    for (size_t i = 0; i < entries.size(); ++i)
        if (state[i] == LOWER_CASE) state[i] = TakeName(taken, entries, static_cast<uint32_t>(i)) ? NAMED : MANGLED;
    std::map<std::string, int> nextNumber;  // per stem and extension
    for (size_t i = 0; i < entries.size(); ++i) {
        if (state[i] != MANGLED) continue;
        DirEntry& e = entries[i];
        const std::string& host = e.hostName;
        size_t start = host.find_first_not_of('.');
        if (start == std::string::npos) start = host.size();
        size_t dot = host.rfind('.');
        if (dot < start) dot = std::string::npos;
        size_t baseEnd = dot == std::string::npos ? host.size() : dot;
        std::string base = CleanPart(host.data() + start, baseEnd - start, 8);
        std::string ext = dot == std::string::npos ? "" : CleanPart(host.data() + dot + 1, host.size() - dot - 1, 3);
        if (base.empty()) base.assign(1, '_');
        int& next = nextNumber[base + "." + ext];
        for (int n = next + 1; n < 10000000; ++n) {
            char tail[12];
            int tailLength = snprintf(tail, sizeof tail, "~%d", n);
            e.name.assign(base, 0, std::min<size_t>(base.size(), 8 - tailLength));
            e.name.append(tail, static_cast<size_t>(tailLength));
            if (!ext.empty()) {
                e.name += '.';
                e.name += ext;
            }
            if (TakeName(taken, entries, static_cast<uint32_t>(i))) {
                next = n;
                break;
            }
        }
    }
}

uint32_t NameHash(const std::string& name) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    return hash;
}

// A file of several hard links counts at one of its names only, as du
// counts it: the first name it was listed by keeps its size, the others
// show it as empty. Which name that is stays the same for as long as the
// volumes do, so a directory listed again answers as it did.
struct LinkOwners {
    std::mutex lock;
    std::unordered_map<uint64_t, std::unordered_map<uint64_t, std::string>> byDevice;  // inode -> owning path
};

LinkOwners linkOwners;
std::atomic<bool> crossMounts{false};

bool OwnsLinkedFile(const struct stat& st, const std::string& dirPath, const std::string& hostName) {
    std::string path = dirPath + '/' + hostName;
    std::lock_guard<std::mutex> hold(linkOwners.lock);
    auto owner = linkOwners.byDevice[st.st_dev].emplace(st.st_ino, path);
    return owner.second || owner.first->second == path;
}

enum class Stated { Listed, Gone, Refused };

Stated StatEntry(int dirFd, const struct stat& dir, const std::string& dirPath, const std::string& hostName, DirEntry& e,
                 DosStampCache& stamps) {
    struct stat st = {};
    // A symbolic link is never followed: it is a file of its own size, as du
    // counts it, so a link to a directory cannot take the walk round a loop
    // or into a tree twice, and a dangling link still counts.
    if (fstatat(dirFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Stated::Gone : Stated::Refused;
    if (S_ISDIR(st.st_mode)) {
        // DOS ignores the read-only bit of a directory, and a walk leaves
        // out a directory with any bit but its own: a directory's write
        // permission says nothing here. A file system mounted below is
        // hidden, as a DOS drive is one disk.
        e.attributes = st.st_dev == dir.st_dev || crossMounts ? 0x10 : 0x12;
        e.size = 0;
        return Stated::Listed;
    }
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        e.attributes = 0x20;
        e.size = static_cast<uint64_t>(st.st_size);
        if (S_ISREG(st.st_mode) && st.st_nlink > 1 && !OwnsLinkedFile(st, dirPath, hostName)) e.size = 0;
    } else {
        return Stated::Gone;
    }
    if (!(st.st_mode & S_IWUSR)) e.attributes |= 0x01;
    HostDosStamp(st.st_mtime, stamps);
    e.time = stamps.time;
    e.date = stamps.date;
    return Stated::Listed;
}

// The read-ahead: a few workers take directories from `wanted` in the order
// a walk through the tree breadth first comes to them, and leave their
// listings in `slots` until the walk takes them; the subdirectories of each
// listing they read join `wanted` in turn, so that they keep ahead of the
// walk instead of waiting for it to ask. Once they hold HELD_DIRECTORIES
// listings (being read or ready), or HELD_ENTRIES entries in them (a few
// huge directories), they pause until the walk has taken half, so that a
// walk that stops early leaves them idle instead of reading the whole disk
// into memory, and they are woken once per half, not once per directory:
// each wake-up is a context switch, dear beside the reading of one
// directory.
constexpr size_t HELD_DIRECTORIES = 2048;
constexpr size_t HELD_ENTRIES = 200000;
constexpr unsigned MOST_WORKERS = 8;
constexpr size_t BATCH_DIRECTORIES = 4;
// The walk takes this many ready listings at a time, besides the one it asks for.
constexpr size_t TAKEN_ALONG = 32;
// A listing nobody took this long after it was read belongs to a walk that
// went elsewhere or stopped; it gives its place to new ones.
constexpr auto UNTAKEN_FOR = std::chrono::seconds(2);
// While the workers are paused every directory the walk lists asks for
// room; looking through the slots on each would cost more than the walk
// itself. They are looked through again when the oldest ready listing falls
// due, or after this at the latest (for those still being read then): a
// listing is dropped that much later at most.
constexpr auto DROP_CHECK_EVERY = std::chrono::milliseconds(250);

// A directory the walk read itself before the workers came to it is left
// to them, so that `wanted` never names a slot that is gone.
enum class Stage { Wanted, Reading, Ready, Abandoned };

// Where a walk breadth first comes to a directory, the smaller first: its
// depth, then when the workers took its parent (they take them in this
// order too), then its place among its parent's subdirectories. Past the
// fields' widths two directories may come in either order, which only
// makes the read-ahead a little less timely.
using Place = uint64_t;

Place PlaceOf(uint64_t depth, uint64_t parentTaken, uint64_t index) {
    return (std::min<uint64_t>(depth, 0xFF) << 56) | ((parentTaken & 0xFFFFFFFFFFull) << 16) |
           std::min<uint64_t>(index, 0xFFFF);
}

uint64_t DepthOf(Place place) { return place >> 56; }

struct Slot {
    Stage stage = Stage::Wanted;
    HostListing listing;
};

struct WantedDirectory {
    Place place;
    const std::string* dirPath;  // its slot's, which stays while it is wanted
};

// The heap's order: the directory the walk comes to first on top.
bool ComesLater(const WantedDirectory& a, const WantedDirectory& b) { return b.place < a.place; }

struct ReadAhead {
    std::mutex lock;
    std::condition_variable workToDo;
    // The walk is woken only for the directory it waits for.
    std::condition_variable listingDone;
    std::string awaited;  // "" when the walk waits for none
    // A heap by place; a directory taken back meanwhile is skipped.
    std::vector<WantedDirectory> wanted;
    uint64_t taken = 0;  // directories the workers took from it
    // Ready listings in the order they became so, which is about the order
    // the walk asks for them; some may be taken meanwhile.
    std::deque<std::string> readyOrder;
    std::unordered_map<std::string, Slot> slots;
    size_t held = 0;         // slots being read or ready
    size_t idle = 0;         // workers waiting for work
    size_t heldEntries = 0;  // in the ready ones
    bool paused = false;
    HostClock::time_point nextDropCheck;
    // Counts the drops: a listing read across one is not kept.
    uint64_t epoch = 0;
    bool stopping = false;
    std::vector<std::thread> workers;

    ~ReadAhead() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        workToDo.notify_all();
        for (std::thread& worker : workers) worker.join();
    }
};

ReadAhead readAhead;

bool Full(const ReadAhead& r) { return r.held >= HELD_DIRECTORIES || r.heldEntries >= HELD_ENTRIES; }

// One slot given up, with the entries of its listing; true when the workers
// are to be woken.
bool Release(ReadAhead& r, size_t entries) {
    --r.held;
    r.heldEntries -= entries;
    if (!r.paused || r.held >= HELD_DIRECTORIES / 2 || r.heldEntries >= HELD_ENTRIES / 2) return false;
    r.paused = false;
    return true;
}

size_t EntriesOf(const Slot& slot) { return slot.stage == Stage::Ready ? slot.listing.entries->size() : 0; }

// The plain directories of a listing, those a walk goes into.
std::vector<std::string> DirectoriesBelow(const std::string& dirPath, const HostListing& listing) {
    std::vector<std::string> below;
    for (const DirEntry& e : *listing.entries)
        if (e.attributes == 0x10) below.push_back(dirPath + '/' + e.hostName);
    return below;
}

// The places of the subdirectories of a directory at `parent`, taken as
// the workers' `taken`th.
std::vector<Place> PlacesBelow(Place parent, uint64_t taken, size_t count) {
    std::vector<Place> places(count);
    for (size_t i = 0; i < count; ++i) places[i] = PlaceOf(DepthOf(parent) + 1, taken, i);
    return places;
}

// Asks for `dirPaths` at `places` unless they are asked for already; how
// many are new.
size_t Want(ReadAhead& r, std::vector<std::string>& dirPaths, std::vector<Place>& places) {
    size_t added = 0;
    for (size_t i = 0; i < dirPaths.size(); ++i) {
        auto made = r.slots.emplace(std::move(dirPaths[i]), Slot());
        if (!made.second) continue;
        r.wanted.push_back({places[i], &made.first->first});
        std::push_heap(r.wanted.begin(), r.wanted.end(), ComesLater);
        ++added;
    }
    return added;
}

struct Reading {
    std::string dirPath;
    Place place = 0;
    uint64_t taken = 0;  // the how manieth the workers took
    bool read = false;
    HostListing listing;
    std::vector<std::string> below;
    std::vector<Place> belowPlaces;
};

void Work() {
    pthread_setname_np(pthread_self(), "read-ahead");
    ReadAhead& r = readAhead;
    std::vector<Reading> batch;
    uint64_t epoch = 0;
    std::unique_lock<std::mutex> hold(r.lock);
    for (;;) {
        // What was read goes out and the next directories come in under
        // one hold of the lock; whoever is woken is woken once it is free,
        // not to queue for it.
        bool awaitedDone = false;
        bool resume = false;
        size_t added = 0;
        for (Reading& one : batch) {
            if (epoch != r.epoch) break;
            awaitedDone = awaitedDone || r.awaited == one.dirPath;
            auto slot = r.slots.find(one.dirPath);
            if (one.read && slot != r.slots.end()) {
                slot->second.stage = Stage::Ready;
                slot->second.listing = std::move(one.listing);
                r.heldEntries += EntriesOf(slot->second);
                if (Full(r)) r.paused = true;
                added += Want(r, one.below, one.belowPlaces);
                r.readyOrder.push_back(std::move(one.dirPath));
            } else {
                // A directory that cannot be read is left to the walk,
                // which then sees for itself why.
                if (slot != r.slots.end()) r.slots.erase(slot);
                resume = Release(r, 0) || resume;
            }
        }
        batch.clear();
        size_t wake = r.paused ? 0 : std::min(added, r.idle);
        if (awaitedDone || resume || wake > 0) {
            hold.unlock();
            if (awaitedDone) r.listingDone.notify_all();
            if (resume) r.workToDo.notify_all();
            for (; wake > 0; --wake) r.workToDo.notify_one();
            hold.lock();
        }
        ++r.idle;
        r.workToDo.wait(hold, [&] { return r.stopping || (!r.wanted.empty() && !r.paused); });
        --r.idle;
        if (r.stopping) return;
        // A few directories at a time, so the workers do not queue for the
        // lock after each small one; no more than leaves the others theirs.
        size_t share = std::min(BATCH_DIRECTORIES, 1 + r.wanted.size() / r.workers.size());
        while (batch.size() < share && !r.wanted.empty() && !r.paused) {
            std::pop_heap(r.wanted.begin(), r.wanted.end(), ComesLater);
            WantedDirectory next = r.wanted.back();
            r.wanted.pop_back();
            auto slot = r.slots.find(*next.dirPath);
            if (slot->second.stage != Stage::Wanted) {
                r.slots.erase(slot);  // abandoned
                continue;
            }
            slot->second.stage = Stage::Reading;
            ++r.held;
            if (Full(r)) r.paused = true;
            batch.emplace_back();
            batch.back().dirPath = slot->first;
            batch.back().place = next.place;
            batch.back().taken = ++r.taken;
        }
        if (batch.empty()) continue;
        epoch = r.epoch;
        hold.unlock();
        for (Reading& one : batch) {
            one.read = ReadHostListing(one.dirPath, one.listing) == 0;
            if (!one.read) continue;
            one.below = DirectoriesBelow(one.dirPath, one.listing);
            one.belowPlaces = PlacesBelow(one.place, one.taken, one.below.size());
        }
        hold.lock();
    }
}

// Makes room for new listings by dropping those no walk came for; true
// when the workers are to be woken.
bool DropUntaken(ReadAhead& r) {
    HostClock::time_point now = HostNow();
    if (now < r.nextDropCheck) return false;
    HostClock::time_point nextCheck = now + DROP_CHECK_EVERY;
    bool resume = false;
    for (auto it = r.slots.begin(); it != r.slots.end();) {
        if (it->second.stage != Stage::Ready || now - it->second.listing.listed < UNTAKEN_FOR) {
            if (it->second.stage == Stage::Ready) nextCheck = std::min(nextCheck, it->second.listing.listed + UNTAKEN_FOR);
            ++it;
            continue;
        }
        size_t entries = EntriesOf(it->second);
        it = r.slots.erase(it);
        resume = Release(r, entries) || resume;
    }
    r.nextDropCheck = nextCheck;
    return resume;
}

// Listings the walk took along, the walk's own: it asks for them soon, and
// each it finds here spares it the workers' lock.
std::unordered_map<std::string, HostListing> takenAlong;

// Takes the next ready listings along for the walk; true when the workers
// are to be woken. Those left untaken give their place back.
bool TakeAlong(ReadAhead& r) {
    HostClock::time_point now = HostNow();
    for (auto it = takenAlong.begin(); it != takenAlong.end();) {
        if (now - it->second.listed >= UNTAKEN_FOR) it = takenAlong.erase(it);
        else ++it;
    }
    bool resume = false;
    while (takenAlong.size() < TAKEN_ALONG && !r.readyOrder.empty()) {
        std::string dirPath = std::move(r.readyOrder.front());
        r.readyOrder.pop_front();
        auto slot = r.slots.find(dirPath);
        if (slot == r.slots.end() || slot->second.stage != Stage::Ready) continue;
        size_t entries = EntriesOf(slot->second);
        takenAlong[std::move(dirPath)] = std::move(slot->second.listing);
        r.slots.erase(slot);
        resume = Release(r, entries) || resume;
    }
    return resume;
}

}  // namespace

void ResetNameIndex(NameIndex& index, size_t count) {
    size_t size = 8;
    while (size < 2 * count) size *= 2;
    index.slots.assign(size, 0);
}

bool TakeName(NameIndex& index, const std::vector<DirEntry>& entries, uint32_t i) {
    const std::string& name = entries[i].name;
    size_t mask = index.slots.size() - 1;
    for (size_t at = NameHash(name) & mask;; at = (at + 1) & mask) {
        uint32_t held = index.slots[at];
        if (held == 0) {
            index.slots[at] = i + 1;
            return true;
        }
        if (entries[held - 1].name == name) return false;
    }
}

const DirEntry* FindName(const NameIndex& index, const std::vector<DirEntry>& entries, const std::string& name) {
    if (index.slots.empty()) return nullptr;
    size_t mask = index.slots.size() - 1;
    for (size_t at = NameHash(name) & mask;; at = (at + 1) & mask) {
        uint32_t held = index.slots[at];
        if (held == 0) return nullptr;
        if (entries[held - 1].name == name) return &entries[held - 1];
    }
}

HostClock::time_point HostNow() {
    struct timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return HostClock::time_point(std::chrono::duration_cast<HostClock::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

int ReadHostListing(const std::string& dirPath, HostListing& out) {
    HostClock::time_point now = HostNow();
    int fd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 3 : 5;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        close(fd);
        return 3;
    }
    // The directory read straight from the kernel: a DIR stream would add
    // two fcntl calls and a copy of every name, where a walk of small
    // directories makes barely more calls than that.
    std::vector<DirEntry> entries;
    alignas(8) char buffer[32768];
    bool refused = false;
    for (;;) {
        ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) {
            refused = got < 0;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* de = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += de->d_reclen;
            const char* name = de->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            entries.emplace_back();
            entries.back().hostName = name;
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.hostName < b.hostName; });
    DosStampCache stamps;
    size_t kept = 0;
    for (size_t i = 0; i < entries.size() && !refused; ++i) {
        DirEntry& e = entries[i];
        Stated stated = StatEntry(fd, st, dirPath, e.hostName, e, stamps);
        // Names that cannot be looked at (a directory readable but not
        // searchable) are no listing: shown empty, its bytes would be lost
        // without a word.
        refused = stated == Stated::Refused;
        if (stated != Stated::Listed) continue;
        if (kept != i) entries[kept] = std::move(e);
        ++kept;
    }
    close(fd);
    if (refused) return 5;
    entries.resize(kept);
    out = HostListing();
    AssignNames(entries, out.byName);
    out.mtime = st.st_mtim;
    out.checked = now;
    out.listed = now;
    out.entries = std::make_shared<const std::vector<DirEntry>>(std::move(entries));
    return 0;
}

void SetHostCrossMounts(bool walk) { crossMounts = walk; }

void ForgetLinkedFileOwners() {
    std::lock_guard<std::mutex> hold(linkOwners.lock);
    linkOwners.byDevice.clear();
}

void ReadAheadHostDirectories(std::vector<std::string> dirPaths) {
    ReadAhead& r = readAhead;
    size_t added = 0;
    size_t idle = 0;
    bool resume = false;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.paused) resume = DropUntaken(r);
        // Below a directory the walk read itself, as below the start: soon.
        std::vector<Place> places = PlacesBelow(0, 0, dirPaths.size());
        added = Want(r, dirPaths, places);
        if (added > 0 && r.workers.empty()) {
            unsigned cores = std::thread::hardware_concurrency();
            unsigned count = std::max(1u, std::min(MOST_WORKERS, cores > 1 ? cores - 1 : 1));
            for (unsigned i = 0; i < count; ++i) r.workers.emplace_back(Work);
        }
        // A worker not waiting (new ones too) looks for work before it
        // waits again.
        idle = r.idle;
    }
    if (resume) {
        r.workToDo.notify_all();
    } else {
        for (size_t i = std::min(added, idle); i > 0; --i) r.workToDo.notify_one();
    }
}

bool TakeReadAheadListing(const std::string& dirPath, HostListing& out) {
    auto early = takenAlong.find(dirPath);
    if (early != takenAlong.end()) {
        out = std::move(early->second);
        takenAlong.erase(early);
        return true;
    }
    ReadAhead& r = readAhead;
    std::unique_lock<std::mutex> hold(r.lock);
    bool resume = false;
    bool found = false;
    auto slot = r.slots.find(dirPath);
    if (slot == r.slots.end() || slot->second.stage == Stage::Abandoned) {
    } else if (slot->second.stage == Stage::Wanted) {
        // Reading it here is sooner than waiting for the workers to get to it.
        slot->second.stage = Stage::Abandoned;
    } else {
        if (slot->second.stage == Stage::Reading) {
            r.awaited = dirPath;
            r.listingDone.wait(hold, [&] {
                slot = r.slots.find(dirPath);
                return slot == r.slots.end() || slot->second.stage != Stage::Reading;
            });
            r.awaited.clear();
        }
        if (slot != r.slots.end()) {
            size_t entries = EntriesOf(slot->second);
            out = std::move(slot->second.listing);
            r.slots.erase(slot);
            resume = Release(r, entries);
            found = true;
        }
    }
    resume = TakeAlong(r) || resume;
    hold.unlock();
    if (resume) r.workToDo.notify_all();
    return found;
}

void DropReadAhead() {
    ReadAhead& r = readAhead;
    takenAlong.clear();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.slots.empty()) return;
        ++r.epoch;
        r.wanted.clear();
        r.readyOrder.clear();
        r.slots.clear();
        r.held = 0;
        r.heldEntries = 0;
        r.paused = false;
    }
    r.workToDo.notify_all();
}

}  // namespace sim
