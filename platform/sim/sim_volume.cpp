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
#include <set>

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

struct HostListing {
    struct timespec mtime = {};
    std::chrono::steady_clock::time_point checked;
    std::chrono::steady_clock::time_point listed;
    std::vector<DirEntry> entries;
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

uint16_t HostDosTime(time_t t) {
    struct tm tm = {};
    localtime_r(&t, &tm);
    return static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

uint16_t HostDosDate(time_t t) {
    struct tm tm = {};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) return DosDate(1980, 1, 1);
    return DosDate(year, tm.tm_mon + 1, tm.tm_mday);
}

bool Plain83(const std::string& upper) {
    size_t dot = upper.find('.');
    std::string base = dot == std::string::npos ? upper : upper.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : upper.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (unsigned char c : base)
        if (!ValidDosChar(c)) return false;
    for (unsigned char c : ext)
        if (!ValidDosChar(c)) return false;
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

// Names in host order sorted, so a directory gets the same DOS names every time.
void AssignNames(std::vector<DirEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.hostName < b.hostName; });
    std::set<std::string> taken;
    std::vector<size_t> later;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string upper = Upper(entries[i].hostName);
        if (Plain83(upper) && entries[i].hostName == upper && !taken.count(upper)) {
            entries[i].name = upper;
            taken.insert(upper);
        } else {
            later.push_back(i);
        }
    }
    // Lower-case names that are 8.3 otherwise keep their name when free.
    std::vector<size_t> mangle;
    for (size_t i : later) {
        std::string upper = Upper(entries[i].hostName);
        if (Plain83(upper) && !taken.count(upper)) {
            entries[i].name = upper;
            taken.insert(upper);
        } else {
            mangle.push_back(i);
        }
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
            std::string tail = "~" + std::to_string(n);
            std::string name = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail;
            if (!ext.empty()) name += "." + ext;
            if (!taken.count(name)) {
                entries[i].name = name;
                taken.insert(name);
                next = n;
                break;
            }
        }
    }
}

bool StatEntry(int dirFd, const std::string& hostName, DirEntry& e) {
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
    e.time = HostDosTime(st.st_mtime);
    e.date = HostDosDate(st.st_mtime);
    return true;
}

const HostListing* ListHost(const std::string& dirPath) {
    auto now = std::chrono::steady_clock::now();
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
    while (struct dirent* de = readdir(d)) {
        std::string name = de->d_name;
        if (name == "." || name == "..") continue;
        DirEntry e;
        e.hostName = name;
        if (!StatEntry(dirfd(d), name, e)) continue;
        listing.entries.push_back(std::move(e));
    }
    closedir(d);
    AssignNames(listing.entries);
    listing.checked = now;
    listing.listed = now;
    for (size_t i = 0; i < listing.entries.size(); ++i) listing.byName[listing.entries[i].name] = i;
    if (hostCache.size() > 4096) hostCache.clear();
    auto& slot = hostCache[dirPath];
    slot = std::move(listing);
    return &slot;
}

const DirEntry* HostFind(const HostListing* l, const std::string& name) {
    if (!l) return nullptr;
    auto it = l->byName.find(name);
    return it == l->byName.end() ? nullptr : &l->entries[it->second];
}

// The host path of a DOS directory; "" when it does not exist.
std::string HostDir(Volume& v, const Components& dir) {
    std::string path = v.hostRoot;
    for (const std::string& part : dir) {
        const HostListing* l = ListHost(path);
        if (!l) return "";
        const DirEntry* found = HostFind(l, part);
        if (!found || !(found->attributes & 0x10)) return "";
        path += "/" + found->hostName;
    }
    return path;
}


void Forget(const std::string& dirPath) { hostCache.erase(dirPath); }

}  // namespace

// What the host holds now, not what a listing said a moment ago.
void ForgetHostListings() { hostCache.clear(); }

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
}

int VolumeIsDirectory(Volume& v, const Components& dir) {
    if (v.host) return HostDir(v, dir).empty() ? 3 : 0;
    return MemDir(v, dir) ? 0 : 3;
}

int VolumeList(Volume& v, const Components& dir, std::vector<DirEntry>& out) {
    out.clear();
    if (v.host) {
        std::string path = HostDir(v, dir);
        if (path.empty()) return 3;
        const HostListing* l = ListHost(path);
        if (!l) return 3;
        if (!dir.empty()) AddDots(out, DEFAULT_TIME, DefaultDate());
        out.insert(out.end(), l->entries.begin(), l->entries.end());
        return 0;
    }
    std::shared_ptr<MemNode> node = MemDir(v, dir);
    if (!node) return 3;
    if (!dir.empty()) AddDots(out, node->time, node->date);
    for (auto& c : node->children) out.push_back(EntryOf(*c));
    return 0;
}

int VolumeLookup(Volume& v, const Components& dir, const std::string& name, DirEntry& out) {
    if (v.host) {
        std::string path = HostDir(v, dir);
        if (path.empty()) return 3;
        const DirEntry* e = HostFind(ListHost(path), name);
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
        std::string path = HostDir(v, dir);
        if (path.empty()) return 3;
        const DirEntry* e = HostFind(ListHost(path), name);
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
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    auto v = std::make_unique<Volume>();
    v->letter = letter;
    v->geometry = geometry;
    v->root = std::make_shared<MemNode>();
    v->root->attributes = 0x10;
    volumes[letter] = std::move(v);
}

void SimMountHostDirectory(char letter, const std::string& hostPath) {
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
