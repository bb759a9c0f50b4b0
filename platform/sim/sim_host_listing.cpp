// Reading host directories for the simulated PC's host volumes.
#include "platform/sim/sim_host_listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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
    // A tree's files share few seconds (4,154 among the 144,962 of /usr),
    // and localtime_r holds one lock for every thread of the process: over
    // /usr the workers slept on it 3,900 times. Each keeps those it met.
    thread_local std::array<DosStampCache, 4096> met;
    DosStampCache& known = met[static_cast<uint64_t>(t) % met.size()];
    if (!known.valid || known.seconds != t) {
        struct tm tm = {};
        localtime_r(&t, &tm);
        known.valid = true;
        known.seconds = t;
        known.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
        int year = tm.tm_year + 1900;
        known.date = year < 1980 ? DosDate(1980, 1, 1) : DosDate(year, tm.tm_mon + 1, tm.tm_mday);
    }
    cache = known;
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
            // Written by hand: over /usr, where most names are mangled,
            // snprintf was the dearest part of it.
            char tail[12];
            char* digits = tail + sizeof tail;
            for (int left = n; left > 0; left /= 10) *--digits = static_cast<char>('0' + left % 10);
            *--digits = '~';
            size_t tailLength = static_cast<size_t>(tail + sizeof tail - digits);
            e.name.assign(base, 0, std::min<size_t>(base.size(), 8 - tailLength));
            e.name.append(digits, tailLength);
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

// A subdirectory needs no stat of its own where nothing but a mount can
// put another file system below it (ext4, xfs, tmpfs; unlike a btrfs
// subvolume or an automount) and no mount point this process sees has its
// name: the type getdents64 gives says it is a directory, which is all a
// walk takes of it. A tree of directories only is stat'd half as often.
struct MountNames {
    std::mutex lock;
    // The last parts of the mount points; nullptr when they are not known.
    std::shared_ptr<const std::unordered_set<std::string>> names;
    int table = -1;  // /proc/self/mountinfo, which polls as changed after a mount
    HostClock::time_point nextCheck;
    std::vector<std::pair<dev_t, bool>> plainDevices;  // whether only a mount changes the file system below
};

MountNames mountNames;
// A mount made during a walk shows this much later at most.
constexpr auto MOUNTS_CHECKED_EVERY = std::chrono::milliseconds(100);

// A mount point's field of the mount table, its blanks and backslashes
// written as octal escapes.
std::string Unescaped(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Set on a read-ahead worker, which has a table of open files of its own.
thread_local bool ownFileTable = false;

void ReadMountNames(MountNames& m) {
    m.names.reset();
    m.plainDevices.clear();  // a device number may be another file system's now
    // Opened where every thread sees it: a worker's own would be another
    // file, or none, to the others.
    if (m.table < 0 && !ownFileTable) m.table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m.table < 0) return;
    std::string text;
    char chunk[16384];
    ssize_t got;
    if (lseek(m.table, 0, SEEK_SET) != 0) return;
    while ((got = read(m.table, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    if (got < 0) return;
    auto names = std::make_shared<std::unordered_set<std::string>>();
    for (size_t line = 0; line < text.size();) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        // ID, parent ID, major:minor, root, then the mount point.
        size_t field = line;
        for (int skipped = 0; skipped < 4 && field < end; ++skipped) {
            size_t blank = text.find(' ', field);
            field = blank < end ? blank + 1 : end;
        }
        size_t fieldEnd = std::min(text.find(' ', field), end);
        std::string point = Unescaped(text.substr(field, fieldEnd - field));
        names->insert(point.substr(point.rfind('/') + 1));
        line = end + 1;
    }
    m.names = std::move(names);
}

// The mount points' names, or nullptr when every subdirectory of the
// directory open as `fd` (on `dir`'s file system) is to be stat'd.
std::shared_ptr<const std::unordered_set<std::string>> QuickSubdirectories(int fd, const struct stat& dir) {
    // Walked across, a mount point is a plain directory too.
    static const auto none = std::make_shared<const std::unordered_set<std::string>>();
    if (crossMounts) return none;
    MountNames& m = mountNames;
    std::lock_guard<std::mutex> hold(m.lock);
    HostClock::time_point now = HostNow();
    if (now >= m.nextCheck) {
        m.nextCheck = now + MOUNTS_CHECKED_EVERY;
        struct pollfd changed = {m.table, POLLPRI, 0};
        if (m.table < 0 || !m.names || (poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR))))
            ReadMountNames(m);
    }
    auto known = std::find_if(m.plainDevices.begin(), m.plainDevices.end(),
                              [&](const std::pair<dev_t, bool>& d) { return d.first == dir.st_dev; });
    if (known == m.plainDevices.end()) {
        struct statfs fs = {};
        bool plain = fstatfs(fd, &fs) == 0 &&
                     (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC);
        m.plainDevices.emplace_back(dir.st_dev, plain);
        known = m.plainDevices.end() - 1;
    }
    return known->second ? m.names : nullptr;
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
constexpr int WORKER_MEMORY_STEP = 4 << 20;
constexpr size_t BATCH_DIRECTORIES = 4;
// After a batch of directories that held fewer than SMALL_ENTRIES entries
// each, a worker takes up to SMALL_BATCH: over a tree of directories only,
// batches of four had the workers spend a fifth of their time waiting
// for the lock or waking those that waited for it.
constexpr size_t SMALL_ENTRIES = 2;
constexpr size_t SMALL_BATCH = 16;
// The walk takes this many ready listings at a time, besides the one it asks for:
// each time it takes the lock it may wait for a worker holding it (32 at a
// time took it 2,400 times over 20,001 directories).
constexpr size_t TAKEN_ALONG = 512;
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
    // Its entries, counted by the worker that read them: the walk's thread
    // looking at the listing itself, under the lock, waited for the
    // worker's memory.
    size_t entries = 0;
};

struct WantedDirectory {
    Place place;
    const std::string* dirPath;  // its slot's, which stays while it is wanted
};

// The heap's order: the directory the walk comes to first on top.
bool ComesLater(const WantedDirectory& a, const WantedDirectory& b) { return b.place < a.place; }

void PauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The read-ahead's lock is held for a few hundred nanoseconds at a time,
// by up to nine threads: one that finds it taken tries again for a moment
// before it sleeps, since going to sleep and being woken costs the two
// threads some ten microseconds, more than the wait (over 20,001
// directories the threads slept 4,400 times on it, 2,800 so).
struct BriefLock {
    std::mutex held;

    void lock() {
        for (int tries = 0; tries < 256; ++tries) {
            if (held.try_lock()) return;
            PauseBriefly();
        }
        held.lock();
    }
    void unlock() { held.unlock(); }
};

using ReadAheadHold = std::unique_lock<BriefLock>;

struct ReadAhead {
    BriefLock lock;
    std::condition_variable_any workToDo;
    // The walk is woken only for the directory it waits for.
    std::condition_variable_any listingDone;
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
    // Entries the walk is done with, for a worker to free (most were
    // taken from the workers' memory, which is dear to give back from
    // another thread).
    std::vector<std::shared_ptr<const std::vector<DirEntry>>> discarded;
    bool stopping = false;
    std::vector<std::thread> workers;

    ~ReadAhead() {
        {
            ReadAheadHold hold(lock);
            stopping = true;
        }
        workToDo.notify_all();
        for (std::thread& worker : workers) worker.join();
    }
};

ReadAhead readAhead;

bool Full(const ReadAhead& r) { return r.held >= HELD_DIRECTORIES || r.heldEntries >= HELD_ENTRIES; }

// How many waiting workers to wake for what is wanted: those at work
// already take it in their next batches, and waking another for a
// directory they would come to anyway costs two context switches and a
// turn at the lock.
size_t WorkersToWake(const ReadAhead& r) {
    if (r.paused) return 0;
    size_t working = r.workers.size() - r.idle;
    size_t needed = (r.wanted.size() + BATCH_DIRECTORIES - 1) / BATCH_DIRECTORIES;
    return needed > working ? std::min(needed - working, r.idle) : 0;
}

// One slot given up, with the entries of its listing; true when the workers
// are to be woken.
bool Release(ReadAhead& r, size_t entries) {
    --r.held;
    r.heldEntries -= entries;
    if (!r.paused || r.held >= HELD_DIRECTORIES / 2 || r.heldEntries >= HELD_ENTRIES / 2) return false;
    r.paused = false;
    return true;
}

size_t EntriesOf(const Slot& slot) { return slot.stage == Stage::Ready ? slot.entries : 0; }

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

// Slots are made and freed outside the lock, and only handed in and out
// under it: memory taken or given back there (a path, a slot, by a thread
// other than the one that took it) kept the others waiting.
using SlotNode = std::unordered_map<std::string, Slot>::node_type;

std::vector<SlotNode> NewSlots(std::vector<std::string>& dirPaths) {
    std::unordered_map<std::string, Slot> made;
    std::vector<SlotNode> nodes;
    nodes.reserve(dirPaths.size());
    for (std::string& dirPath : dirPaths) {
        auto slot = made.emplace(std::move(dirPath), Slot()).first;
        nodes.push_back(made.extract(slot));
    }
    return nodes;
}

// Asks for the directories of `nodes` at `places` unless they are asked for
// already (their slots then go to `spent`); how many are new.
size_t Want(ReadAhead& r, std::vector<SlotNode>& nodes, const std::vector<Place>& places,
            std::vector<SlotNode>& spent) {
    size_t added = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        auto made = r.slots.insert(std::move(nodes[i]));
        if (!made.inserted) {
            spent.push_back(std::move(made.node));
            continue;
        }
        r.wanted.push_back({places[i], &made.position->first});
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
    std::vector<SlotNode> below;
    std::vector<Place> belowPlaces;
};

// Each worker opens and closes a directory for every listing: with one
// table of open files for the process, those calls queued for its lock
// (over 20,001 directories the workers spent a tenth of their time
// spinning on it), and every call on an open file counted a reference on
// it. The worker's own table keeps, of those the process had open, only
// the mount table.
void OwnFileTable() {
    if (unshare(CLONE_FILES) != 0) return;
    ownFileTable = true;
    int table;
    {
        std::lock_guard<std::mutex> hold(mountNames.lock);
        table = mountNames.table;
    }
    if (table < 0) {
        close_range(3, ~0u, 0);
        return;
    }
    if (table > 3) close_range(3, static_cast<unsigned>(table) - 1, 0);
    close_range(static_cast<unsigned>(table) + 1, ~0u, 0);
}

void Work() {
    pthread_setname_np(pthread_self(), "read-ahead");
    OwnFileTable();
    ReadAhead& r = readAhead;
    std::vector<Reading> batch;
    std::vector<Reading> done;
    std::vector<SlotNode> spent;
    std::vector<std::shared_ptr<const std::vector<DirEntry>>> discarded;
    uint64_t epoch = 0;
    size_t lastEntries = 0;  // in the batch read last
    size_t lastDirs = 0;
    ReadAheadHold hold(r.lock);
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
                slot->second.entries = one.listing.entries->size();
                slot->second.listing = std::move(one.listing);
                r.heldEntries += EntriesOf(slot->second);
                if (Full(r)) r.paused = true;
                added += Want(r, one.below, one.belowPlaces, spent);
                r.readyOrder.push_back(std::move(one.dirPath));
            } else {
                // A directory that cannot be read is left to the walk,
                // which then sees for itself why.
                if (slot != r.slots.end()) spent.push_back(r.slots.extract(slot));
                resume = Release(r, 0) || resume;
            }
        }
        done.swap(batch);
        size_t wake = added > 0 || resume ? WorkersToWake(r) : 0;
        if (awaitedDone || wake > 0) {
            hold.unlock();
            if (awaitedDone) r.listingDone.notify_all();
            for (; wake > 0; --wake) r.workToDo.notify_one();
            hold.lock();
        }
        ++r.idle;
        r.workToDo.wait(hold, [&] { return r.stopping || (!r.wanted.empty() && !r.paused); });
        --r.idle;
        if (r.stopping) return;
        // A few directories at a time, so the workers do not queue for the
        // lock after each small one; no more than leaves the others theirs.
        size_t most = lastEntries < SMALL_ENTRIES * lastDirs ? SMALL_BATCH : BATCH_DIRECTORIES;
        size_t share = std::min(most, 1 + r.wanted.size() / r.workers.size());
        while (batch.size() < share && !r.wanted.empty() && !r.paused) {
            std::pop_heap(r.wanted.begin(), r.wanted.end(), ComesLater);
            WantedDirectory next = r.wanted.back();
            r.wanted.pop_back();
            auto slot = r.slots.find(*next.dirPath);
            if (slot->second.stage != Stage::Wanted) {
                spent.push_back(r.slots.extract(slot));  // abandoned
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
        discarded.swap(r.discarded);
        if (batch.empty() && done.empty() && spent.empty() && discarded.empty()) continue;
        epoch = r.epoch;
        hold.unlock();
        done.clear();
        spent.clear();
        discarded.clear();
        lastEntries = 0;
        lastDirs = batch.size();
        for (Reading& one : batch) {
            one.read = ReadHostListing(one.dirPath, one.listing) == 0;
            if (!one.read) continue;
            lastEntries += one.listing.entries->size();
            std::vector<std::string> below = DirectoriesBelow(one.dirPath, one.listing);
            one.belowPlaces = PlacesBelow(one.place, one.taken, below.size());
            one.below = NewSlots(below);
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
// What the walk discarded since it last held the lock.
std::vector<std::shared_ptr<const std::vector<DirEntry>>> walkDiscarded;

// Takes the next ready listings along for the walk, into `along`, up to
// `room` of them; true when the workers are to be woken.
bool TakeAlong(ReadAhead& r, size_t room, std::vector<SlotNode>& along) {
    bool resume = false;
    while (along.size() < room && !r.readyOrder.empty()) {
        auto slot = r.slots.find(r.readyOrder.front());
        r.readyOrder.pop_front();
        if (slot == r.slots.end() || slot->second.stage != Stage::Ready) continue;
        size_t entries = EntriesOf(slot->second);
        along.push_back(r.slots.extract(slot));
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

namespace {

// A directory this large has its entries looked at by a few threads at
// once: one thread took 30 ms and more over the 18,529 names of
// /usr/share/man/man1 while the walk waited for it.
constexpr size_t SHARED_STAT_ENTRIES = 4096;
constexpr size_t MOST_STAT_THREADS = 4;

// Looks at `entries[from, to)`, marking in `listed` those that stay; true
// when the directory's names cannot be looked at (readable, not
// searchable), which makes it no listing: shown empty, its bytes would be
// lost without a word.
bool StatEntries(int fd, const struct stat& st, const std::string& dirPath, std::vector<DirEntry>& entries,
                 std::vector<uint8_t>& listed, size_t from, size_t to,
                 const std::unordered_set<std::string>* mountPointNames) {
    // Whether its entries can be looked at: said by its bits for its owner,
    // else by the first stat.
    static const uid_t user = geteuid();
    bool searchable = st.st_uid == user && (st.st_mode & S_IXUSR);
    DosStampCache stamps;
    for (size_t i = from; i < to; ++i) {
        DirEntry& e = entries[i];
        Stated stated = Stated::Listed;
        if (searchable && mountPointNames && e.attributes == DT_DIR && !mountPointNames->count(e.hostName)) {
            e.attributes = 0x10;
            e.size = 0;
        } else {
            stated = StatEntry(fd, st, dirPath, e.hostName, e, stamps);
            if (stated == Stated::Refused) return true;
            searchable = true;
        }
        listed[i] = stated == Stated::Listed;
    }
    return false;
}

}  // namespace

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
        // Room made at once for what this read brought, not in steps that
        // each move every entry so far.
        size_t brought = 0;
        for (ssize_t at = 0; at < got; ++brought)
            at += reinterpret_cast<const struct dirent64*>(buffer + at)->d_reclen;
        if (entries.capacity() < entries.size() + brought)
            entries.reserve(std::max(entries.size() + brought, 2 * entries.capacity()));
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* de = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += de->d_reclen;
            const char* name = de->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            entries.emplace_back();
            entries.back().hostName = name;
            entries.back().attributes = de->d_type;  // until the entry is looked at
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.hostName < b.hostName; });
    std::shared_ptr<const std::unordered_set<std::string>> mountPointNames;
    if (!refused && !entries.empty()) mountPointNames = QuickSubdirectories(fd, st);
    std::vector<uint8_t> listed(entries.size(), 0);
    size_t parts = std::min(MOST_STAT_THREADS, entries.size() / (SHARED_STAT_ENTRIES / 2));
    if (refused || entries.size() < SHARED_STAT_ENTRIES) parts = 1;
    std::vector<uint8_t> partRefused(parts, 0);
    auto statPart = [&](size_t part) {
        size_t from = entries.size() * part / parts, to = entries.size() * (part + 1) / parts;
        partRefused[part] = StatEntries(fd, st, dirPath, entries, listed, from, to, mountPointNames.get());
    };
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back(statPart, part);
        } catch (const std::system_error&) {
            statPart(part);
        }
    }
    if (!refused) statPart(0);
    for (std::thread& helper : helpers) helper.join();
    refused = refused || std::find(partRefused.begin(), partRefused.end(), 1) != partRefused.end();
    close(fd);
    if (refused) return 5;
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!listed[i]) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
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

void RecheckHostMounts() {
    std::lock_guard<std::mutex> hold(mountNames.lock);
    mountNames.nextCheck = HostClock::time_point();
}

void ForgetLinkedFileOwners() {
    std::lock_guard<std::mutex> hold(linkOwners.lock);
    linkOwners.byDevice.clear();
}

void ReadAheadHostDirectories(std::vector<std::string> dirPaths) {
    ReadAhead& r = readAhead;
    size_t wake = 0;
    // Below a directory the walk read itself, as below the start: soon.
    std::vector<Place> places = PlacesBelow(0, 0, dirPaths.size());
    std::vector<SlotNode> nodes = NewSlots(dirPaths);
    std::vector<SlotNode> spent;
    {
        ReadAheadHold hold(r.lock);
        bool resume = r.paused && DropUntaken(r);
        size_t added = Want(r, nodes, places, spent);
        if (added > 0 && r.workers.empty()) {
            // The workers' memory grows in steps of this much, not of a few
            // pages: each step is a call after which the host flushes the
            // address caches of every processor running one of the threads
            // (/usr: 1,950 such calls, 23 so).
            mallopt(M_TOP_PAD, WORKER_MEMORY_STEP);
            unsigned cores = std::thread::hardware_concurrency();
            unsigned count = std::max(1u, std::min(MOST_WORKERS, cores > 1 ? cores - 1 : 1));
            for (unsigned i = 0; i < count; ++i) r.workers.emplace_back(Work);
        }
        // A worker not waiting (new ones too) looks for work before it
        // waits again.
        if (added > 0 || resume) wake = WorkersToWake(r);
    }
    for (; wake > 0; --wake) r.workToDo.notify_one();
}

bool TakeReadAheadListing(const std::string& dirPath, HostListing& out) {
    auto early = takenAlong.find(dirPath);
    if (early != takenAlong.end()) {
        out = std::move(early->second);
        takenAlong.erase(early);
        return true;
    }
    // Those left untaken give their place back.
    HostClock::time_point now = HostNow();
    for (auto it = takenAlong.begin(); it != takenAlong.end();) {
        if (now - it->second.listed >= UNTAKEN_FOR) it = takenAlong.erase(it);
        else ++it;
    }
    ReadAhead& r = readAhead;
    std::vector<SlotNode> along;
    SlotNode taken;
    ReadAheadHold hold(r.lock);
    if (!r.workers.empty()) {
        if (r.discarded.empty()) r.discarded.swap(walkDiscarded);
        for (auto& entries : walkDiscarded) r.discarded.push_back(std::move(entries));
    }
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
            taken = r.slots.extract(slot);
            resume = Release(r, entries);
            found = true;
        }
    }
    resume = TakeAlong(r, TAKEN_ALONG - std::min(TAKEN_ALONG, takenAlong.size()), along) || resume;
    size_t wake = resume ? WorkersToWake(r) : 0;
    hold.unlock();
    for (; wake > 0; --wake) r.workToDo.notify_one();
    walkDiscarded.clear();
    if (found) out = std::move(taken.mapped().listing);
    for (SlotNode& node : along) takenAlong.emplace(std::move(node.key()), std::move(node.mapped().listing));
    return found;
}

void DiscardHostEntries(std::shared_ptr<const std::vector<DirEntry>> entries) {
    walkDiscarded.push_back(std::move(entries));
}

void DropReadAhead() {
    ReadAhead& r = readAhead;
    takenAlong.clear();
    walkDiscarded.clear();
    {
        ReadAheadHold hold(r.lock);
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
