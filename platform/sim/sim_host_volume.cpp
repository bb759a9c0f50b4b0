// Host directory volumes of the simulated PC.
#include "platform/sim/sim_host_volume.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/sim/sim_host_listing.h"

namespace sim {

namespace {

using Clock = HostClock;

// A listing checked this recently is taken as it stands, as an emulator's
// mount caches a directory: a program looks up the files it has just
// listed. An older one serves while the directory itself is unchanged, up
// to KEEP_LISTING: a program that comes back to a directory (a walk that
// lists it again, the files it opens) costs the host one stat of the
// directory, not one per file.
constexpr auto TRUST_LISTING = std::chrono::milliseconds(500);
constexpr auto KEEP_LISTING = std::chrono::seconds(5);
// The whole listings kept: a few thousand directories, and not too many
// entries in them. Past that they are cut down to their subdirectories,
// which is all the way to a directory below needs, so that a walk through
// a large tree keeps finding its way without listing any directory again,
// in memory of the order of its directories only.
constexpr size_t WHOLE_LISTINGS = 4096;
constexpr size_t WHOLE_ENTRIES = 65536;
constexpr size_t KEPT_LISTINGS = 1 << 20;

std::unordered_map<std::string, HostListing> hostCache;
size_t wholeListings = 0;
size_t wholeEntries = 0;
// Counts the changes that move or rewrite a listing in hostCache (adding a
// directory moves none); what was resolved under an older count is stale.
uint64_t hostGeneration = 1;

// The directory the last call resolved: a scan asks about the same one many
// times in a row, and then about its siblings and cousins, and walking the
// whole path through the listings each time costs more than the answer.
// Each part is trusted exactly as long as every listing the walk to it went
// through would have been.
struct ResolvedDir {
    const Volume* volume = nullptr;
    Components dir;
    std::string path;
    uint64_t generation = 0;
    std::vector<size_t> pathEnds;                  // of each part of `dir` in `path`
    std::vector<Clock::time_point> trustedUntil;  // each part
    const HostListing* listing = nullptr;          // of `path` itself, once asked for
    Clock::time_point listingTrustedUntil;
};

ResolvedDir lastDir;

void ForgetResolved() { ++hostGeneration; }

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void Uncount(const HostListing& listing) {
    if (listing.directoriesOnly) return;
    --wholeListings;
    wholeEntries -= listing.entries->size();
}

// What the way below needs of a listing: its subdirectories.
void KeepDirectoriesOnly(HostListing& listing) {
    Uncount(listing);
    std::vector<DirEntry> directories;
    for (const DirEntry& e : *listing.entries)
        if (e.attributes & 0x10) directories.push_back(e);
    ResetNameIndex(listing.byName, directories.size());
    for (size_t i = 0; i < directories.size(); ++i) TakeName(listing.byName, directories, static_cast<uint32_t>(i));
    listing.entries = std::make_shared<const std::vector<DirEntry>>(std::move(directories));
    listing.directoriesOnly = true;
}

// Makes room for one more whole listing; a directory without
// subdirectories has nothing left to keep.
void MakeRoomForListing() {
    if (hostCache.size() >= KEPT_LISTINGS) {
        hostCache.clear();
        wholeListings = 0;
        wholeEntries = 0;
        ForgetResolved();
        return;
    }
    if (wholeListings < WHOLE_LISTINGS && wholeEntries < WHOLE_ENTRIES) return;
    for (auto it = hostCache.begin(); it != hostCache.end();) {
        if (!it->second.directoriesOnly) KeepDirectoriesOnly(it->second);
        if (it->second.entries->empty()) it = hostCache.erase(it);
        else ++it;
    }
    ForgetResolved();
}

// Where a walk goes next: the subdirectories of what it has just listed.
void ReadAheadBelow(const std::string& dirPath, const HostListing& listing, Clock::time_point now) {
    std::vector<std::string> below;
    for (const DirEntry& e : *listing.entries) {
        if (e.attributes != 0x10) continue;
        std::string path = dirPath + "/" + e.hostName;
        auto cached = hostCache.find(path);
        if (cached == hostCache.end() || now - cached->second.checked >= TRUST_LISTING)
            below.push_back(std::move(path));
    }
    if (!below.empty()) ReadAheadHostDirectories(std::move(below));
}

// The listing of `dirPath` (`whole`: files too, else its subdirectories
// may do); nullptr with the DOS error of a search there when it cannot be
// listed.
const HostListing* ListHost(const std::string& dirPath, Clock::time_point now, bool whole, int& error) {
    error = 3;
    auto it = hostCache.find(dirPath);
    bool cached = it != hostCache.end() && (!whole || !it->second.directoriesOnly);
    if (cached && now - it->second.checked < TRUST_LISTING) return &it->second;
    HostListing listing;
    bool ahead = TakeReadAheadListing(dirPath, listing);
    // The workers' listing is checked as a cached one would be, since the
    // walk may come to it long after it was read.
    const HostListing* kept = ahead ? &listing : cached ? &it->second : nullptr;
    if (kept && now - kept->checked >= TRUST_LISTING) {
        // A file's new size leaves its directory's time alone, so a listing
        // is read again after a while; the names of the subdirectories
        // cannot change without it.
        bool lasting = now - kept->listed < KEEP_LISTING;
        bool unchanged = false;
        if (lasting || (!whole && !ahead)) {
            struct stat st = {};
            if (stat(dirPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
            unchanged = SameTime(kept->mtime, st.st_mtim);
        }
        if (!unchanged) {
            ahead = false;
        } else if (!ahead) {
            if (!lasting && !it->second.directoriesOnly) {
                KeepDirectoriesOnly(it->second);
                ForgetResolved();
            }
            it->second.checked = now;
            return &it->second;
        } else {
            listing.checked = now;
        }
    }
    if (!ahead && (error = ReadHostListing(dirPath, listing)) != 0) return nullptr;
    if (it != hostCache.end()) {
        Uncount(it->second);
        hostCache.erase(it);
        ForgetResolved();
    }
    MakeRoomForListing();
    auto& slot = hostCache[dirPath];
    slot = std::move(listing);
    ++wholeListings;
    wholeEntries += slot.entries->size();
    // The workers go on below what they read themselves.
    if (!ahead) ReadAheadBelow(dirPath, slot, now);
    return &slot;
}

const DirEntry* HostFind(const HostListing* l, const std::string& name) {
    if (!l) return nullptr;
    return FindName(l->byName, *l->entries, name);
}

// The host path of a DOS directory; nullptr when it does not exist. The
// answer lives until the next call.
const std::string* HostDirPath(Volume& v, const Components& dir, Clock::time_point now) {
    ResolvedDir& r = lastDir;
    size_t kept = 0;
    if (r.volume == &v && r.generation == hostGeneration) {
        size_t shared = std::min(r.dir.size(), dir.size());
        while (kept < shared && r.dir[kept] == dir[kept] && now < r.trustedUntil[kept]) ++kept;
        if (kept == dir.size() && kept == r.dir.size()) return &r.path;
    }
    r.listing = nullptr;
    r.volume = &v;
    r.generation = hostGeneration;
    if (kept == 0) r.path = v.hostRoot;
    else r.path.resize(r.pathEnds[kept - 1]);
    r.dir.resize(kept);
    r.pathEnds.resize(kept);
    r.trustedUntil.resize(kept);
    Clock::time_point trusted = kept == 0 ? Clock::time_point::max() : r.trustedUntil[kept - 1];
    int error = 0;
    for (size_t i = kept; i < dir.size(); ++i) {
        const HostListing* l = ListHost(r.path, now, false, error);
        const DirEntry* found = HostFind(l, dir[i]);
        if (!found || !(found->attributes & 0x10)) {
            r.volume = nullptr;
            return nullptr;
        }
        trusted = std::min(trusted, l->checked + TRUST_LISTING);
        r.path += '/';
        r.path += found->hostName;
        r.dir.push_back(dir[i]);
        r.pathEnds.push_back(r.path.size());
        r.trustedUntil.push_back(trusted);
    }
    // Listings moved under the walk: the answer stands, its parts are not kept.
    if (r.generation != hostGeneration) r.volume = nullptr;
    return &r.path;
}

// The listing of a DOS directory; nullptr with the DOS error of a search
// there when it does not exist or cannot be read.
const HostListing* HostDirListing(Volume& v, const Components& dir, Clock::time_point now, int& error) {
    error = 3;
    const std::string* path = HostDirPath(v, dir, now);
    if (!path) return nullptr;
    ResolvedDir& r = lastDir;
    if (r.listing && now < r.listingTrustedUntil) return r.listing;
    const HostListing* l = ListHost(*path, now, true, error);
    if (!l) return nullptr;
    if (r.generation != hostGeneration) return l;  // the walk's listings moved
    r.listing = l;
    r.listingTrustedUntil = l->checked + TRUST_LISTING;
    return l;
}

std::string HostDir(Volume& v, const Components& dir) {
    const std::string* path = HostDirPath(v, dir, HostNow());
    return path ? *path : std::string();
}

void Forget(const std::string& dirPath) {
    auto it = hostCache.find(dirPath);
    if (it != hostCache.end()) {
        Uncount(it->second);
        hostCache.erase(it);
    }
    DropReadAhead();
    ForgetResolved();
}

}  // namespace

void ForgetResolvedHostDirectory() { ForgetResolved(); }

void ForgetHostListings() {
    hostCache.clear();
    wholeListings = 0;
    wholeEntries = 0;
    DropReadAhead();
    ForgetResolved();
}

void ResetHostVolumes() {
    ForgetHostListings();
    ForgetLinkedFileOwners();
    SetHostCrossMounts(false);
}

std::string HostVolumePath(Volume& v, const Components& dir) { return HostDir(v, dir); }

int HostVolumeIsDirectory(Volume& v, const Components& dir) { return HostDirPath(v, dir, HostNow()) ? 0 : 3; }

int HostVolumeView(Volume& v, const Components& dir, DirView& out) {
    int error = 0;
    const HostListing* l = HostDirListing(v, dir, HostNow(), error);
    if (!l) return error;
    out.entries = l->entries;
    out.dots = !dir.empty();
    out.dotTime = VOLUME_DEFAULT_TIME;
    out.dotDate = VolumeDefaultDate();
    return 0;
}

int HostVolumeLookup(Volume& v, const Components& dir, const std::string& name, DirEntry& out) {
    Clock::time_point now = HostNow();
    if (!HostDirPath(v, dir, now)) return 3;
    int error = 0;
    const HostListing* l = HostDirListing(v, dir, now, error);
    if (!l) return error;
    const DirEntry* e = HostFind(l, name);
    if (!e) return 2;
    out = *e;
    return 0;
}

int HostVolumeCreate(Volume& v, const Components& dir, const std::string& name, uint8_t attributes, FileRef& file) {
    Clock::time_point now = HostNow();
    const std::string* resolved = HostDirPath(v, dir, now);
    if (!resolved) return 3;
    std::string path = *resolved;
    int error = 0;
    const DirEntry* e = HostFind(HostDirListing(v, dir, now, error), name);
    if (e && (e->attributes & 0x11)) return 5;
    std::string hostPath = path + "/" + (e ? e->hostName : name);
    int fd = open(hostPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, (attributes & 0x01) ? 0444 : 0644);
    if (fd < 0) return 5;
    Forget(path);
    file.fd = fd;
    file.hostPath = hostPath;
    return 0;
}

int HostVolumeOpen(Volume& v, const Components& dir, const DirEntry& e, bool forWrite, FileRef& file) {
    std::string hostPath = HostDir(v, dir) + "/" + e.hostName;
    int fd = open(hostPath.c_str(), forWrite ? O_RDWR : O_RDONLY);
    if (fd < 0) return 5;
    file.fd = fd;
    file.hostPath = hostPath;
    return 0;
}

uint32_t HostVolumeFileSize(FileRef& file) {
    struct stat st = {};
    if (fstat(file.fd, &st) == 0) return static_cast<uint32_t>(st.st_size);
    return 0;
}

uint32_t HostVolumeRead(FileRef& file, uint32_t position, uint8_t* into, uint32_t count) {
    ssize_t got = pread(file.fd, into, count, position);
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

uint32_t HostVolumeWrite(FileRef& file, uint32_t position, const uint8_t* from, uint32_t count) {
    Forget(file.hostPath.substr(0, file.hostPath.rfind('/')));
    ssize_t put = pwrite(file.fd, from, count, position);
    return put > 0 ? static_cast<uint32_t>(put) : 0;
}

void HostVolumeTruncate(FileRef& file, uint32_t size) {
    Forget(file.hostPath.substr(0, file.hostPath.rfind('/')));
    // A truncation the host refuses leaves the file as it was; DOS's write
    // of no bytes reports nothing either way.
    [[maybe_unused]] int refused = ftruncate(file.fd, size);
}

int HostVolumeDelete(Volume& v, const Components& dir, const DirEntry& e) {
    std::string path = HostDir(v, dir);
    if (unlink((path + "/" + e.hostName).c_str()) != 0) return 5;
    Forget(path);
    return 0;
}

int HostVolumeMakeDirectory(Volume& v, const Components& dir, const std::string& name) {
    std::string path = HostDir(v, dir);
    if (mkdir((path + "/" + name).c_str(), 0755) != 0) return 5;
    Forget(path);
    return 0;
}

int HostVolumeRemoveDirectory(Volume& v, const Components& dir, const DirEntry& e) {
    std::string path = HostDir(v, dir);
    if (rmdir((path + "/" + e.hostName).c_str()) != 0) return 5;
    Forget(path);
    return 0;
}

SimGeometry HostVolumeSpace(Volume& v) {
    SimGeometry g = v.geometry;
    struct statvfs fs = {};
    if (statvfs(v.hostRoot.c_str(), &fs) != 0) return g;
    uint64_t total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
    uint64_t avail = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    g.bytesPerSector = 512;
    g.sectorsPerCluster = 1;
    while (g.sectorsPerCluster < 64 && total / (512ull * g.sectorsPerCluster) > 65535) g.sectorsPerCluster *= 2;
    uint64_t cluster = 512ull * g.sectorsPerCluster;
    g.totalClusters = static_cast<uint16_t>(std::min<uint64_t>(total / cluster, 65535));
    // A disk larger than 16-bit cluster counts can say keeps its proportion
    // of free space, so the percentages stay true.
    if (total / cluster > 65535 && total > 0)
        g.freeClusters = static_cast<uint16_t>((static_cast<long double>(avail) / total) * g.totalClusters);
    else
        g.freeClusters = static_cast<uint16_t>(std::min<uint64_t>(avail / cluster, g.totalClusters));
    return g;
}

// The file system's own figures in 512-byte sectors, the cluster as large as
// the 32-bit counts need (a FAT32 volume's clusters go to 32 KB; a host's
// disk may want more).
ExtendedSpace HostVolumeExtendedSpace(Volume& v) {
    ExtendedSpace space;
    space.bytesPerSector = 512;
    space.sectorsPerCluster = 1;
    struct statvfs fs = {};
    if (statvfs(v.hostRoot.c_str(), &fs) != 0) return space;
    uint64_t total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
    uint64_t avail = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    uint64_t cluster = fs.f_frsize >= 512 ? fs.f_frsize : 512;
    while (total / cluster > 0xFFFFFFFFull) cluster *= 2;
    space.sectorsPerCluster = static_cast<uint32_t>(cluster / 512);
    space.totalClusters = static_cast<uint32_t>(total / cluster);
    space.freeClusters = static_cast<uint32_t>(avail / cluster);
    return space;
}

}  // namespace sim

void SimWalkHostMounts(bool walk) {
    sim::ForgetHostListings();
    sim::SetHostCrossMounts(walk);
}
