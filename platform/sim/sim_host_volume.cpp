// Host directory volumes of the simulated PC.
#include "platform/sim/sim_host_volume.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace sim {

namespace {

bool ValidDosChar(unsigned char c) {
    if (c >= 128) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

using Clock = std::chrono::steady_clock;

struct HostListing {
    struct timespec mtime = {};
    Clock::time_point checked;
    Clock::time_point listed;
    // Never changed once listed: searches keep it while the cache moves on.
    std::shared_ptr<const std::vector<DirEntry>> entries;
    std::unordered_map<std::string, size_t> byName;
};

// A listing checked this recently is taken as it stands, as an emulator's
// mount caches a directory: a scan looks up every file it has just listed.
// An older one serves while the directory itself is unchanged, up to
// KEEP_LISTING: a scan lists each directory twice (directories, then files),
// and the host should see one stat per file, as du does.
constexpr auto TRUST_LISTING = std::chrono::milliseconds(500);
constexpr auto KEEP_LISTING = std::chrono::seconds(5);

std::unordered_map<std::string, HostListing> hostCache;
// Counts the changes that move or rewrite a listing in hostCache (adding a
// directory moves none); what was resolved under an older count is stale.
uint64_t hostGeneration = 1;

// The directory the last call resolved: a scan asks about the same one many
// times in a row, and walking its path through the listings each time costs
// more than the answer. Trusted exactly as long as every listing the walk
// went through would have been.
struct ResolvedDir {
    const Volume* volume = nullptr;
    Components dir;
    std::string path;
    uint64_t generation = 0;
    Clock::time_point walkTrustedUntil;
    const HostListing* listing = nullptr;  // of `path` itself, once asked for
    Clock::time_point listingTrustedUntil;
};

ResolvedDir lastDir;

void ForgetResolved() { ++hostGeneration; }

// The host's monotonic clock to a few milliseconds, which is all a trust of
// hundreds of them needs; a scan reads it on every lookup.
Clock::time_point HostNow() {
    struct timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                          std::chrono::nanoseconds(ts.tv_nsec)));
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

std::string CleanPart(const std::string& text, size_t limit) {
    std::string out;
    for (unsigned char c : UpperAscii(text)) {
        if (out.size() >= limit) break;
        if (ValidDosChar(c) && c != '~') out += static_cast<char>(c);
        else if (c != ' ' && c != '.') out += '_';
    }
    return out;
}

// Names given in host order sorted (`entries` comes so), so a directory gets
// the same DOS names every time. `taken` ends as the index of the entries by
// DOS name.
void AssignNames(std::vector<DirEntry>& entries, std::unordered_map<std::string, size_t>& taken) {
    taken.clear();
    taken.reserve(entries.size());
    std::vector<size_t> later;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string upper = UpperAscii(entries[i].hostName);
        if (Plain83(upper) && entries[i].hostName == upper && taken.emplace(upper, i).second)
            entries[i].name = std::move(upper);
        else
            later.push_back(i);
    }
    // Lower-case names that are 8.3 otherwise keep their name when free.
    std::vector<size_t> mangle;
    for (size_t i : later) {
        std::string upper = UpperAscii(entries[i].hostName);
        if (Plain83(upper) && taken.emplace(upper, i).second)
            entries[i].name = std::move(upper);
        else
            mangle.push_back(i);
    }
    std::map<std::string, int> nextNumber;  // per stem and extension
    for (size_t i : mangle) {
        const std::string& host = entries[i].hostName;
        std::string stem = host;
        while (!stem.empty() && stem[0] == '.') stem.erase(0, 1);
        size_t dot = stem.rfind('.');
        std::string base = CleanPart(dot == std::string::npos ? stem : stem.substr(0, dot), 8);
        std::string ext = dot == std::string::npos ? "" : CleanPart(stem.substr(dot + 1), 3);
        if (base.empty()) base = "_";
        int& next = nextNumber[base + "." + ext];
        for (int n = next + 1; n < 10000000; ++n) {
            std::string tail = std::to_string(n);
            tail.insert(tail.begin(), '~');
            std::string name = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail;
            if (!ext.empty()) name += "." + ext;
            if (taken.emplace(name, i).second) {
                entries[i].name = std::move(name);
                next = n;
                break;
            }
        }
    }
}

bool StatEntry(int dirFd, const std::string& hostName, DirEntry& e, DosStampCache& stamps) {
    struct stat st = {};
    // A symbolic link is never followed: it is a file of its own size, as du
    // counts it, so a link to a directory cannot take the walk round a loop
    // or into a tree twice, and a dangling link still counts.
    if (fstatat(dirFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        e.attributes = 0x10;
        e.size = 0;
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        e.attributes = 0x20;
        e.size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    } else {
        return false;
    }
    if (!(st.st_mode & S_IWUSR)) e.attributes |= 0x01;
    HostDosStamp(st.st_mtime, stamps);
    e.time = stamps.time;
    e.date = stamps.date;
    return true;
}

const HostListing* ListHost(const std::string& dirPath, Clock::time_point now) {
    auto it = hostCache.find(dirPath);
    if (it != hostCache.end() && now - it->second.checked < TRUST_LISTING) return &it->second;
    struct stat st = {};
    if (stat(dirPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    if (it != hostCache.end() && now - it->second.listed < KEEP_LISTING &&
        it->second.mtime.tv_sec == st.st_mtim.tv_sec && it->second.mtime.tv_nsec == st.st_mtim.tv_nsec) {
        it->second.checked = now;
        return &it->second;
    }
    DIR* d = opendir(dirPath.c_str());
    if (!d) return nullptr;
    HostListing listing;
    listing.mtime = st.st_mtim;
    std::vector<std::string> names;
    while (struct dirent* de = readdir(d)) {
        const char* name = de->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<DirEntry> entries;
    entries.reserve(names.size());
    DosStampCache stamps;
    for (std::string& name : names) {
        entries.emplace_back();
        DirEntry& e = entries.back();
        e.hostName = std::move(name);
        if (!StatEntry(dirfd(d), e.hostName, e, stamps)) entries.pop_back();
    }
    closedir(d);
    AssignNames(entries, listing.byName);
    listing.checked = now;
    listing.listed = now;
    listing.entries = std::make_shared<const std::vector<DirEntry>>(std::move(entries));
    if (hostCache.size() > 4096) {
        hostCache.clear();
        ForgetResolved();
    } else if (it != hostCache.end()) {
        ForgetResolved();
    }
    auto& slot = hostCache[dirPath];
    slot = std::move(listing);
    return &slot;
}

const DirEntry* HostFind(const HostListing* l, const std::string& name) {
    if (!l) return nullptr;
    auto it = l->byName.find(name);
    return it == l->byName.end() ? nullptr : &(*l->entries)[it->second];
}

// The host path of a DOS directory; nullptr when it does not exist. The
// answer lives until the next call.
const std::string* HostDirPath(Volume& v, const Components& dir, Clock::time_point now) {
    ResolvedDir& r = lastDir;
    if (r.volume == &v && r.generation == hostGeneration && now < r.walkTrustedUntil && r.dir == dir)
        return &r.path;
    r.volume = nullptr;
    r.listing = nullptr;
    uint64_t generation = hostGeneration;
    std::string path = v.hostRoot;
    Clock::time_point trusted = Clock::time_point::max();
    for (const std::string& part : dir) {
        const HostListing* l = ListHost(path, now);
        if (!l) return nullptr;
        const DirEntry* found = HostFind(l, part);
        if (!found || !(found->attributes & 0x10)) return nullptr;
        trusted = std::min(trusted, l->checked + TRUST_LISTING);
        path += '/';
        path += found->hostName;
    }
    r.path = std::move(path);
    if (generation != hostGeneration) return &r.path;  // listings moved under the walk
    r.volume = &v;
    r.dir = dir;
    r.generation = generation;
    r.walkTrustedUntil = trusted;
    return &r.path;
}

// The listing of a DOS directory; nullptr when it does not exist or cannot be read.
const HostListing* HostDirListing(Volume& v, const Components& dir, Clock::time_point now) {
    const std::string* path = HostDirPath(v, dir, now);
    if (!path) return nullptr;
    ResolvedDir& r = lastDir;
    if (r.listing && now < r.listingTrustedUntil) return r.listing;
    const HostListing* l = ListHost(*path, now);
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
    hostCache.erase(dirPath);
    ForgetResolved();
}

}  // namespace

void ForgetResolvedHostDirectory() { ForgetResolved(); }

void ForgetHostListings() {
    hostCache.clear();
    ForgetResolved();
}

int HostVolumeIsDirectory(Volume& v, const Components& dir) { return HostDirPath(v, dir, HostNow()) ? 0 : 3; }

int HostVolumeView(Volume& v, const Components& dir, DirView& out) {
    const HostListing* l = HostDirListing(v, dir, HostNow());
    if (!l) return 3;
    out.entries = l->entries;
    out.dots = !dir.empty();
    out.dotTime = VOLUME_DEFAULT_TIME;
    out.dotDate = VolumeDefaultDate();
    return 0;
}

int HostVolumeLookup(Volume& v, const Components& dir, const std::string& name, DirEntry& out) {
    Clock::time_point now = HostNow();
    if (!HostDirPath(v, dir, now)) return 3;
    const DirEntry* e = HostFind(HostDirListing(v, dir, now), name);
    if (!e) return 2;
    out = *e;
    return 0;
}

int HostVolumeCreate(Volume& v, const Components& dir, const std::string& name, uint8_t attributes, FileRef& file) {
    Clock::time_point now = HostNow();
    const std::string* resolved = HostDirPath(v, dir, now);
    if (!resolved) return 3;
    std::string path = *resolved;
    const DirEntry* e = HostFind(HostDirListing(v, dir, now), name);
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
