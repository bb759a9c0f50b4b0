// The drives of the simulated PC: in-memory volumes with FAT-like geometry,
// and host directories shown as DOS drives the way an emulator mounts them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#include <string.h>

#include <algorithm>
#include <chrono>

#include "platform/sim/sim_internal.h"

namespace sim {

namespace {

std::map<char, std::unique_ptr<Volume>> volumes;

const uint16_t DEFAULT_TIME = (12 << 11);  // 12:00:00

uint16_t DefaultDate() { return DosDate(S().year, S().month, S().day); }

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool ValidDosChar(unsigned char c) {
    if (c >= 128) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// ----- memory volumes

std::shared_ptr<MemNode> Child(const std::shared_ptr<MemNode>& dir, const std::string& name) {
    for (auto& c : dir->children)
        if (c->name == name) return c;
    return nullptr;
}

std::shared_ptr<MemNode> MemDir(Volume& v, const Components& dir) {
    std::shared_ptr<MemNode> node = v.root;
    for (const std::string& part : dir) {
        node = Child(node, part);
        if (!node || !(node->attributes & 0x10)) return nullptr;
    }
    return node;
}

uint32_t ClusterBytes(const SimGeometry& g) {
    uint32_t b = static_cast<uint32_t>(g.sectorsPerCluster) * g.bytesPerSector;
    return b ? b : 512;
}

uint32_t Clusters(const SimGeometry& g, uint32_t size) {
    uint32_t cb = ClusterBytes(g);
    return (size + cb - 1) / cb;
}

DirEntry EntryOf(const MemNode& n) {
    DirEntry e;
    e.name = n.name;
    e.attributes = n.attributes;
    e.size = (n.attributes & 0x10) ? 0 : n.size;
    e.time = n.time;
    e.date = n.date;
    return e;
}

// ----- host volumes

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
    for (unsigned char c : Upper(text)) {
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
        std::string upper = Upper(entries[i].hostName);
        if (Plain83(upper) && entries[i].hostName == upper && taken.emplace(upper, i).second)
            entries[i].name = std::move(upper);
        else
            later.push_back(i);
    }
    // Lower-case names that are 8.3 otherwise keep their name when free.
    std::vector<size_t> mangle;
    for (size_t i : later) {
        std::string upper = Upper(entries[i].hostName);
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
    if (fstatat(dirFd, hostName.c_str(), &st, 0) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        e.attributes = 0x10;
        e.size = 0;
    } else if (S_ISREG(st.st_mode)) {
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

// What the host holds now, not what a listing said a moment ago.
void ForgetHostListings() {
    hostCache.clear();
    ForgetResolved();
}

namespace {

void AddDots(std::vector<DirEntry>& out, uint16_t time, uint16_t date) {
    DirEntry dot;
    dot.name = ".";
    dot.attributes = 0x10;
    dot.time = time;
    dot.date = date;
    out.push_back(dot);
    dot.name = "..";
    out.push_back(dot);
}

}  // namespace

uint16_t DosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::string CanonicalName(const std::string& raw) {
    std::string upper = Upper(raw);
    if (upper == "." || upper == "..") return upper;
    size_t dot = upper.find('.');
    std::string base = dot == std::string::npos ? upper : upper.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : upper.substr(dot + 1);
    size_t dot2 = ext.find('.');
    if (dot2 != std::string::npos) ext = ext.substr(0, dot2);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base.size() > 8) base = base.substr(0, 8);
    if (ext.size() > 3) ext = ext.substr(0, 3);
    return ext.empty() ? base : base + "." + ext;
}

Volume* FindVolume(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    auto it = volumes.find(letter);
    return it == volumes.end() ? nullptr : it->second.get();
}

std::vector<Volume*> AllVolumes() {
    std::vector<Volume*> all;
    for (auto& [letter, v] : volumes) all.push_back(v.get());
    return all;
}

void ResetVolumes() {
    volumes.clear();
    hostCache.clear();
    ForgetResolved();
}

int VolumeIsDirectory(Volume& v, const Components& dir) {
    if (v.host) return HostDirPath(v, dir, HostNow()) ? 0 : 3;
    return MemDir(v, dir) ? 0 : 3;
}

int VolumeView(Volume& v, const Components& dir, DirView& out) {
    out = DirView();
    if (v.host) {
        const HostListing* l = HostDirListing(v, dir, HostNow());
        if (!l) return 3;
        out.entries = l->entries;
        out.dots = !dir.empty();
        out.dotTime = DEFAULT_TIME;
        out.dotDate = DefaultDate();
        return 0;
    }
    std::shared_ptr<MemNode> node = MemDir(v, dir);
    if (!node) return 3;
    auto entries = std::make_shared<std::vector<DirEntry>>();
    entries->reserve(node->children.size());
    for (auto& c : node->children) entries->push_back(EntryOf(*c));
    out.entries = std::move(entries);
    out.dots = !dir.empty();
    out.dotTime = node->time;
    out.dotDate = node->date;
    return 0;
}

int VolumeList(Volume& v, const Components& dir, std::vector<DirEntry>& out) {
    out.clear();
    DirView view;
    int err = VolumeView(v, dir, view);
    if (err) return err;
    if (view.dots) AddDots(out, view.dotTime, view.dotDate);
    out.insert(out.end(), view.entries->begin(), view.entries->end());
    return 0;
}

int VolumeLookup(Volume& v, const Components& dir, const std::string& name, DirEntry& out) {
    if (v.host) {
        Clock::time_point now = HostNow();
        if (!HostDirPath(v, dir, now)) return 3;
        const DirEntry* e = HostFind(HostDirListing(v, dir, now), name);
        if (!e) return 2;
        out = *e;
        return 0;
    }
    std::shared_ptr<MemNode> node = MemDir(v, dir);
    if (!node) return 3;
    std::shared_ptr<MemNode> c = Child(node, name);
    if (!c) return 2;
    out = EntryOf(*c);
    return 0;
}

int VolumeCreate(Volume& v, const Components& dir, const std::string& name, uint8_t attributes, FileRef& file) {
    file = FileRef();
    if (v.host) {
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
    std::shared_ptr<MemNode> node = MemDir(v, dir);
    if (!node) return 3;
    std::shared_ptr<MemNode> c = Child(node, name);
    if (c) {
        if (c->attributes & 0x19) return 5;
        v.geometry.freeClusters = static_cast<uint16_t>(v.geometry.freeClusters + Clusters(v.geometry, c->size));
        // A new node: handles still open on the old file keep the old one.
        node->children.erase(std::find(node->children.begin(), node->children.end(), c));
    }
    auto fresh = std::make_shared<MemNode>();
    fresh->name = name;
    fresh->attributes = static_cast<uint8_t>((attributes & 0x27) | 0x20);
    fresh->time = DEFAULT_TIME;
    fresh->date = DefaultDate();
    fresh->materialised = true;
    node->children.push_back(fresh);
    file.node = fresh;
    return 0;
}

int VolumeOpen(Volume& v, const Components& dir, const std::string& name, bool forWrite, FileRef& file) {
    file = FileRef();
    DirEntry e;
    int err = VolumeLookup(v, dir, name, e);
    if (err) return err;
    if (e.attributes & 0x18) return 5;
    if (forWrite && (e.attributes & 0x01)) return 5;
    if (v.host) {
        std::string hostPath = HostDir(v, dir) + "/" + e.hostName;
        int fd = open(hostPath.c_str(), forWrite ? O_RDWR : O_RDONLY);
        if (fd < 0) return 5;
        file.fd = fd;
        file.hostPath = hostPath;
        return 0;
    }
    file.node = Child(MemDir(v, dir), name);
    return 0;
}

void VolumeClose(FileRef& file) {
    if (file.fd >= 0) close(file.fd);
    file = FileRef();
}

uint32_t VolumeFileSize(FileRef& file) {
    if (file.node) return file.node->size;
    struct stat st = {};
    if (file.fd >= 0 && fstat(file.fd, &st) == 0) return static_cast<uint32_t>(st.st_size);
    return 0;
}

uint32_t VolumeRead(FileRef& file, uint32_t position, uint8_t* into, uint32_t count) {
    if (file.node) {
        MemNode& n = *file.node;
        if (position >= n.size) return 0;
        uint32_t take = std::min(count, n.size - position);
        for (uint32_t i = 0; i < take; ++i)
            into[i] = n.materialised && position + i < n.bytes.size() ? n.bytes[position + i] : 0;
        return take;
    }
    ssize_t got = pread(file.fd, into, count, position);
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

uint32_t VolumeWrite(Volume& v, FileRef& file, uint32_t position, const uint8_t* from, uint32_t count) {
    if (file.node) {
        MemNode& n = *file.node;
        uint32_t end = position + count;
        if (end > n.size) {
            uint32_t have = Clusters(v.geometry, n.size);
            uint32_t need = Clusters(v.geometry, end);
            if (need - have > v.geometry.freeClusters) {
                uint32_t limit = (have + v.geometry.freeClusters) * ClusterBytes(v.geometry);
                end = std::max(limit, position);
                count = end - position;
                need = Clusters(v.geometry, std::max(end, n.size));
            }
            if (need > have) v.geometry.freeClusters = static_cast<uint16_t>(v.geometry.freeClusters - (need - have));
        }
        if (!n.materialised) {
            n.bytes.assign(n.size, 0);
            n.materialised = true;
        }
        if (n.bytes.size() < position + count) n.bytes.resize(position + count, 0);
        std::copy(from, from + count, n.bytes.begin() + position);
        n.size = std::max(n.size, position + count);
        return count;
    }
    Forget(file.hostPath.substr(0, file.hostPath.rfind('/')));
    ssize_t put = pwrite(file.fd, from, count, position);
    return put > 0 ? static_cast<uint32_t>(put) : 0;
}

void VolumeTruncate(Volume& v, FileRef& file, uint32_t size) {
    if (file.node) {
        MemNode& n = *file.node;
        if (size < n.size) {
            v.geometry.freeClusters = static_cast<uint16_t>(v.geometry.freeClusters + Clusters(v.geometry, n.size) -
                                                            Clusters(v.geometry, size));
            if (n.materialised) n.bytes.resize(size);
            n.size = size;
        } else if (size > n.size) {
            std::vector<uint8_t> none;
            uint32_t gap = size - n.size;
            none.assign(gap, 0);
            VolumeWrite(v, file, n.size, none.data(), gap);
        }
        return;
    }
    Forget(file.hostPath.substr(0, file.hostPath.rfind('/')));
    if (ftruncate(file.fd, size) != 0) return;
}

int VolumeDelete(Volume& v, const Components& dir, const std::string& name) {
    DirEntry e;
    int err = VolumeLookup(v, dir, name, e);
    if (err) return err;
    if (e.attributes & 0x18) return 5;
    if (e.attributes & 0x01) return 5;
    if (v.host) {
        std::string path = HostDir(v, dir);
        if (unlink((path + "/" + e.hostName).c_str()) != 0) return 5;
        Forget(path);
        return 0;
    }
    std::shared_ptr<MemNode> node = MemDir(v, dir);
    std::shared_ptr<MemNode> c = Child(node, name);
    v.geometry.freeClusters = static_cast<uint16_t>(v.geometry.freeClusters + Clusters(v.geometry, c->size));
    node->children.erase(std::find(node->children.begin(), node->children.end(), c));
    return 0;
}

int VolumeMakeDirectory(Volume& v, const Components& dir, const std::string& name) {
    DirEntry e;
    int err = VolumeLookup(v, dir, name, e);
    if (err == 0) return 5;
    if (err == 3) return 3;
    if (v.host) {
        std::string path = HostDir(v, dir);
        if (mkdir((path + "/" + name).c_str(), 0755) != 0) return 5;
        Forget(path);
        return 0;
    }
    auto fresh = std::make_shared<MemNode>();
    fresh->name = name;
    fresh->attributes = 0x10;
    fresh->time = DEFAULT_TIME;
    fresh->date = DefaultDate();
    MemDir(v, dir)->children.push_back(fresh);
    return 0;
}

int VolumeRemoveDirectory(Volume& v, const Components& dir, const std::string& name) {
    DirEntry e;
    int err = VolumeLookup(v, dir, name, e);
    if (err == 2) return 3;
    if (err) return err;
    if (!(e.attributes & 0x10)) return 3;
    Components inner = dir;
    inner.push_back(name);
    if (inner == v.cwd) return 16;
    if (v.host) {
        std::string path = HostDir(v, dir);
        if (rmdir((path + "/" + e.hostName).c_str()) != 0) return 5;
        Forget(path);
        return 0;
    }
    std::shared_ptr<MemNode> node = MemDir(v, dir);
    std::shared_ptr<MemNode> c = Child(node, name);
    if (!c->children.empty()) return 5;
    node->children.erase(std::find(node->children.begin(), node->children.end(), c));
    return 0;
}

int VolumeSetAttributes(Volume& v, const Components& dir, const std::string& name, uint8_t attributes) {
    DirEntry e;
    int err = VolumeLookup(v, dir, name, e);
    if (err) return err;
    if (attributes & 0x18) return 5;
    if (v.host) return 0;  // as a mounted host directory does: accepted, not kept
    std::shared_ptr<MemNode> c = Child(MemDir(v, dir), name);
    c->attributes = static_cast<uint8_t>((c->attributes & 0x10) | (attributes & 0x27));
    return 0;
}

SimGeometry VolumeSpace(Volume& v) {
    if (!v.host) return v.geometry;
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

}  // namespace sim

using namespace sim;

// ---------------------------------------------------------------------------
// Test-facing: building and inspecting volumes

namespace {

struct SplitPath {
    Volume* volume = nullptr;
    Components dir;
    std::string name;  // last component; "" for a root
};

SplitPath Split(const std::string& path, bool mustExist = true) {
    if (path.size() < 2 || path[1] != ':') throw SimFailure("sim path needs a drive letter: " + path);
    SplitPath sp;
    sp.volume = FindVolume(path[0]);
    if (!sp.volume) throw SimFailure("no drive for " + path);
    Components parts;
    std::string part;
    for (size_t i = 2; i <= path.size(); ++i) {
        char c = i < path.size() ? path[i] : '\\';
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(CanonicalName(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!parts.empty()) {
        sp.name = parts.back();
        parts.pop_back();
    }
    sp.dir = parts;
    (void)mustExist;
    return sp;
}

std::shared_ptr<MemNode> MemPath(const SplitPath& sp, bool createDirs) {
    Volume& v = *sp.volume;
    if (v.host) throw SimFailure("building entries on a host volume: use the host directory itself");
    std::shared_ptr<MemNode> node = v.root;
    for (const std::string& part : sp.dir) {
        std::shared_ptr<MemNode> next = Child(node, part);
        if (!next) {
            if (!createDirs) return nullptr;
            next = std::make_shared<MemNode>();
            next->name = part;
            next->attributes = 0x10;
            next->time = DEFAULT_TIME;
            next->date = DefaultDate();
            node->children.push_back(next);
        }
        node = next;
    }
    return node;
}

std::shared_ptr<MemNode> AddNode(const std::string& path, uint8_t attributes) {
    SplitPath sp = Split(path);
    if (sp.name.empty()) throw SimFailure("no name in " + path);
    std::shared_ptr<MemNode> dir = MemPath(sp, true);
    std::shared_ptr<MemNode> node = Child(dir, sp.name);
    if (!node) {
        node = std::make_shared<MemNode>();
        node->name = sp.name;
        dir->children.push_back(node);
    }
    node->attributes = attributes;
    node->time = DEFAULT_TIME;
    node->date = DefaultDate();
    return node;
}

bool LookupPath(const std::string& path, DirEntry& e) {
    if (path.size() < 2 || path[1] != ':' || !FindVolume(path[0])) return false;
    ForgetHostListings();
    SplitPath sp = Split(path);
    if (sp.name.empty()) {
        e = DirEntry();
        e.attributes = 0x10;
        return true;
    }
    return VolumeLookup(*sp.volume, sp.dir, sp.name, e) == 0;
}

}  // namespace

void SimAddVolume(char letter, const SimGeometry& geometry) {
    ForgetResolved();
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    auto v = std::make_unique<Volume>();
    v->letter = letter;
    v->geometry = geometry;
    v->root = std::make_shared<MemNode>();
    v->root->attributes = 0x10;
    volumes[letter] = std::move(v);
}

void SimMountHostDirectory(char letter, const std::string& hostPath) {
    ForgetResolved();
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    struct stat st = {};
    if (stat(hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw SimFailure("not a host directory: " + hostPath);
    auto v = std::make_unique<Volume>();
    v->letter = letter;
    v->host = true;
    v->hostRoot = hostPath;
    while (v->hostRoot.size() > 1 && v->hostRoot.back() == '/') v->hostRoot.pop_back();
    v->root = std::make_shared<MemNode>();
    volumes[letter] = std::move(v);
}

void SimRemoveVolume(char letter) {
    ForgetResolved();
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    volumes.erase(letter);
}

void SimSetGeometry(char letter, const SimGeometry& geometry) {
    Volume* v = FindVolume(letter);
    if (!v) throw SimFailure(std::string("no drive ") + letter);
    v->geometry = geometry;
}

SimGeometry SimVolumeGeometry(char letter) {
    Volume* v = FindVolume(letter);
    if (!v) throw SimFailure(std::string("no drive ") + letter);
    return VolumeSpace(*v);
}

void SimAddDirectory(const std::string& path, uint8_t attributes) {
    AddNode(path, static_cast<uint8_t>(attributes | 0x10));
}

void SimAddFile(const std::string& path, uint32_t sizeBytes, uint8_t attributes) {
    std::shared_ptr<MemNode> n = AddNode(path, static_cast<uint8_t>(attributes & ~0x10));
    n->size = sizeBytes;
    n->bytes.clear();
    n->materialised = false;
}

void SimAddFileContents(const std::string& path, const std::vector<uint8_t>& bytes, uint8_t attributes) {
    std::shared_ptr<MemNode> n = AddNode(path, static_cast<uint8_t>(attributes & ~0x10));
    n->size = static_cast<uint32_t>(bytes.size());
    n->bytes = bytes;
    n->materialised = true;
}

void SimSetVolumeLabel(char letter, const std::string& label) {
    Volume* v = FindVolume(letter);
    if (!v || v->host) throw SimFailure("volume labels only on in-memory drives");
    auto& kids = v->root->children;
    kids.erase(std::remove_if(kids.begin(), kids.end(), [](auto& c) { return c->attributes & 0x08; }), kids.end());
    std::string up = Upper(label).substr(0, 11);
    auto n = std::make_shared<MemNode>();
    n->name = up.size() > 8 ? up.substr(0, 8) + "." + up.substr(8) : up;
    n->attributes = 0x08;
    n->time = DEFAULT_TIME;
    n->date = DefaultDate();
    kids.insert(kids.begin(), n);
}

bool SimExists(const std::string& path) {
    DirEntry e;
    return LookupPath(path, e);
}

bool SimFileExists(const std::string& path) {
    DirEntry e;
    return LookupPath(path, e) && !(e.attributes & 0x18);
}

bool SimDirectoryExists(const std::string& path) {
    DirEntry e;
    return LookupPath(path, e) && (e.attributes & 0x10);
}

uint32_t SimFileSize(const std::string& path) {
    DirEntry e;
    return LookupPath(path, e) ? e.size : 0;
}

int SimFileAttributes(const std::string& path) {
    DirEntry e;
    return LookupPath(path, e) ? e.attributes : -1;
}

std::vector<uint8_t> SimFileContents(const std::string& path) {
    DirEntry e;
    if (!LookupPath(path, e)) return {};
    SplitPath sp = Split(path);
    FileRef f;
    if (VolumeOpen(*sp.volume, sp.dir, sp.name, false, f) != 0) return {};
    std::vector<uint8_t> bytes(VolumeFileSize(f));
    bytes.resize(VolumeRead(f, 0, bytes.data(), static_cast<uint32_t>(bytes.size())));
    VolumeClose(f);
    return bytes;
}

std::vector<std::string> SimDirectoryNames(const std::string& path) {
    if (path.size() < 2 || path[1] != ':' || !FindVolume(path[0])) return {};
    ForgetHostListings();
    SplitPath sp = Split(path);
    Components dir = sp.dir;
    if (!sp.name.empty()) dir.push_back(sp.name);
    std::vector<DirEntry> entries;
    std::vector<std::string> names;
    if (VolumeList(*sp.volume, dir, entries) != 0) return names;
    for (const DirEntry& e : entries)
        if (e.name != "." && e.name != "..") names.push_back(e.name);
    return names;
}

uint16_t SimFreeClusters(char letter) {
    Volume* v = FindVolume(letter);
    return v ? VolumeSpace(*v).freeClusters : 0;
}

void SimSetCurrentDirectory(const std::string& path) {
    SplitPath sp = Split(path);
    Components dir = sp.dir;
    if (!sp.name.empty()) dir.push_back(sp.name);
    if (VolumeIsDirectory(*sp.volume, dir) != 0) throw SimFailure("no directory " + path);
    sp.volume->cwd = dir;
}

std::string SimCurrentDirectory(char letter) {
    Volume* v = FindVolume(letter);
    if (!v) throw SimFailure(std::string("no drive ") + letter);
    std::string text = std::string(1, v->letter) + ":\\";
    for (size_t i = 0; i < v->cwd.size(); ++i) text += (i ? "\\" : "") + v->cwd[i];
    return text;
}
