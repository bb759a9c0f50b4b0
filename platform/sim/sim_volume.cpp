// The drives of the simulated PC: which volumes exist, and the operations
// DOS asks of a volume, each passed to the in-memory or the host directory
// kind (sim_memory_volume, sim_host_volume).
#include "platform/sim/sim_volume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_host_volume.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_memory_volume.h"

namespace sim {

namespace {

std::map<char, std::unique_ptr<Volume>> volumes;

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

uint16_t VolumeDefaultDate() { return DosDate(dos.year, dos.month, dos.day); }

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

uint16_t DosDate(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::string CanonicalName(const std::string& raw) {
    std::string upper = UpperAscii(raw);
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
    ResetHostVolumes();
}

int VolumeIsDirectory(Volume& v, const Components& dir) {
    if (v.host) return HostVolumeIsDirectory(v, dir);
    return MemoryDirectory(v, dir) ? 0 : 3;
}

int VolumeView(Volume& v, const Components& dir, DirView& out) {
    out = DirView();
    return v.host ? HostVolumeView(v, dir, out) : MemoryVolumeView(v, dir, out);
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
    return v.host ? HostVolumeLookup(v, dir, name, out) : MemoryVolumeLookup(v, dir, name, out);
}

int VolumeCreate(Volume& v, const Components& dir, const std::string& name, uint8_t attributes, FileRef& file) {
    file = FileRef();
    return v.host ? HostVolumeCreate(v, dir, name, attributes, file)
                  : MemoryVolumeCreate(v, dir, name, attributes, file);
}

int VolumeOpen(Volume& v, const Components& dir, const std::string& name, bool forWrite, FileRef& file) {
    file = FileRef();
    DirEntry e;
    int err = VolumeLookup(v, dir, name, e);
    if (err) return err;
    if (e.attributes & 0x18) return 5;
    if (forWrite && (e.attributes & 0x01)) return 5;
    if (v.host) return HostVolumeOpen(v, dir, e, forWrite, file);
    file.node = MemoryChild(MemoryDirectory(v, dir), name);
    return 0;
}

void VolumeClose(FileRef& file) {
    if (file.fd >= 0) close(file.fd);
    file = FileRef();
}

uint32_t VolumeFileSize(FileRef& file) {
    if (file.node) return file.node->size;
    return file.fd >= 0 ? HostVolumeFileSize(file) : 0;
}

uint32_t VolumeRead(FileRef& file, uint32_t position, uint8_t* into, uint32_t count) {
    return file.node ? MemoryVolumeRead(file, position, into, count) : HostVolumeRead(file, position, into, count);
}

uint32_t VolumeWrite(Volume& v, FileRef& file, uint32_t position, const uint8_t* from, uint32_t count) {
    return file.node ? MemoryVolumeWrite(v, file, position, from, count) : HostVolumeWrite(file, position, from, count);
}

void VolumeTruncate(Volume& v, FileRef& file, uint32_t size) {
    if (file.node) MemoryVolumeTruncate(v, file, size);
    else HostVolumeTruncate(file, size);
}

int VolumeDelete(Volume& v, const Components& dir, const std::string& name) {
    DirEntry e;
    int err = VolumeLookup(v, dir, name, e);
    if (err) return err;
    if (e.attributes & 0x19) return 5;
    if (v.host) return HostVolumeDelete(v, dir, e);
    MemoryVolumeDelete(v, dir, name);
    return 0;
}

int VolumeMakeDirectory(Volume& v, const Components& dir, const std::string& name) {
    DirEntry e;
    int err = VolumeLookup(v, dir, name, e);
    if (err == 0) return 5;
    if (err == 3) return 3;
    if (v.host) return HostVolumeMakeDirectory(v, dir, name);
    MemoryVolumeMakeDirectory(v, dir, name);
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
    return v.host ? HostVolumeRemoveDirectory(v, dir, e) : MemoryVolumeRemoveDirectory(v, dir, name);
}

int VolumeSetAttributes(Volume& v, const Components& dir, const std::string& name, uint8_t attributes) {
    DirEntry e;
    int err = VolumeLookup(v, dir, name, e);
    if (err) return err;
    if (attributes & 0x18) return 5;
    if (v.host) return 0;  // as a mounted host directory does: accepted, not kept
    MemoryVolumeSetAttributes(v, dir, name, attributes);
    return 0;
}

SimGeometry VolumeSpace(Volume& v) { return v.host ? HostVolumeSpace(v) : v.geometry; }

ExtendedSpace VolumeExtendedSpace(Volume& v) {
    if (v.host) return HostVolumeExtendedSpace(v);
    const SimGeometry& g = v.geometry;
    ExtendedSpace space;
    space.sectorsPerCluster = g.sectorsPerCluster;
    space.bytesPerSector = g.bytesPerSector;
    space.totalClusters = g.extendedTotalClusters ? g.extendedTotalClusters : g.totalClusters;
    space.freeClusters = g.extendedFreeClusters ? g.extendedFreeClusters : g.freeClusters;
    return space;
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

SplitPath Split(const std::string& path) {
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
    return sp;
}

std::shared_ptr<MemNode> MemPath(const SplitPath& sp, bool createDirs) {
    Volume& v = *sp.volume;
    if (v.host) throw SimFailure("building entries on a host volume: use the host directory itself");
    std::shared_ptr<MemNode> node = v.root;
    for (const std::string& part : sp.dir) {
        std::shared_ptr<MemNode> next = MemoryChild(node, part);
        if (!next) {
            if (!createDirs) return nullptr;
            next = std::make_shared<MemNode>();
            next->name = part;
            next->attributes = 0x10;
            next->time = VOLUME_DEFAULT_TIME;
            next->date = VolumeDefaultDate();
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
    std::shared_ptr<MemNode> node = MemoryChild(dir, sp.name);
    if (!node) {
        node = std::make_shared<MemNode>();
        node->name = sp.name;
        dir->children.push_back(node);
    }
    node->attributes = attributes;
    node->time = VOLUME_DEFAULT_TIME;
    node->date = VolumeDefaultDate();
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
    ForgetResolvedHostDirectory();
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    auto v = std::make_unique<Volume>();
    v->letter = letter;
    v->geometry = geometry;
    v->root = std::make_shared<MemNode>();
    v->root->attributes = 0x10;
    volumes[letter] = std::move(v);
}

void SimMountHostDirectory(char letter, const std::string& hostPath) {
    ForgetResolvedHostDirectory();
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
    ForgetResolvedHostDirectory();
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
    std::string up = UpperAscii(label).substr(0, 11);
    auto n = std::make_shared<MemNode>();
    n->name = up.size() > 8 ? up.substr(0, 8) + "." + up.substr(8) : up;
    n->attributes = 0x08;
    n->time = VOLUME_DEFAULT_TIME;
    n->date = VolumeDefaultDate();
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

uint32_t SimFileSize(const std::string& path) {
    DirEntry e;
    return LookupPath(path, e) ? static_cast<uint32_t>(std::min<uint64_t>(e.size, 0xFFFFFFFFu)) : 0;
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

