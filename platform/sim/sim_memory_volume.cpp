// In-memory volumes of the simulated PC. A file's bytes exist only once a
// program writes it; until then it reads as zeros of its size.
#include "platform/sim/sim_memory_volume.h"

#include <algorithm>

namespace sim {

namespace {

uint32_t ClusterBytes(const SimGeometry& g) {
    uint32_t b = static_cast<uint32_t>(g.sectorsPerCluster) * g.bytesPerSector;
    return b ? b : 512;
}

uint32_t Clusters(const SimGeometry& g, uint32_t size) {
    uint32_t cb = ClusterBytes(g);
    return (size + cb - 1) / cb;
}

void GiveBack(Volume& v, uint32_t sizeBytes) {
    v.geometry.freeClusters = static_cast<uint16_t>(v.geometry.freeClusters + Clusters(v.geometry, sizeBytes));
}

void Unlink(const std::shared_ptr<MemNode>& dir, const std::shared_ptr<MemNode>& child) {
    dir->children.erase(std::find(dir->children.begin(), dir->children.end(), child));
}

}  // namespace

std::shared_ptr<MemNode> MemoryChild(const std::shared_ptr<MemNode>& dir, const std::string& name) {
    for (auto& c : dir->children)
        if (c->name == name) return c;
    return nullptr;
}

std::shared_ptr<MemNode> MemoryDirectory(Volume& v, const Components& dir) {
    std::shared_ptr<MemNode> node = v.root;
    for (const std::string& part : dir) {
        node = MemoryChild(node, part);
        if (!node || !(node->attributes & 0x10)) return nullptr;
    }
    return node;
}

DirEntry MemoryEntry(const MemNode& n) {
    DirEntry e;
    e.name = n.name;
    e.attributes = n.attributes;
    e.size = (n.attributes & 0x10) ? 0 : n.size;
    e.time = n.time;
    e.date = n.date;
    return e;
}

int MemoryVolumeView(Volume& v, const Components& dir, DirView& out) {
    std::shared_ptr<MemNode> node = MemoryDirectory(v, dir);
    if (!node) return 3;
    auto entries = std::make_shared<std::vector<DirEntry>>();
    entries->reserve(node->children.size());
    for (auto& c : node->children) entries->push_back(MemoryEntry(*c));
    out.entries = std::move(entries);
    out.dots = !dir.empty();
    out.dotTime = node->time;
    out.dotDate = node->date;
    return 0;
}

int MemoryVolumeLookup(Volume& v, const Components& dir, const std::string& name, DirEntry& out) {
    std::shared_ptr<MemNode> node = MemoryDirectory(v, dir);
    if (!node) return 3;
    std::shared_ptr<MemNode> c = MemoryChild(node, name);
    if (!c) return 2;
    out = MemoryEntry(*c);
    return 0;
}

int MemoryVolumeCreate(Volume& v, const Components& dir, const std::string& name, uint8_t attributes, FileRef& file) {
    std::shared_ptr<MemNode> node = MemoryDirectory(v, dir);
    if (!node) return 3;
    std::shared_ptr<MemNode> c = MemoryChild(node, name);
    if (c) {
        if (c->attributes & 0x19) return 5;
        GiveBack(v, c->size);
        // A new node: handles still open on the old file keep the old one.
        Unlink(node, c);
    }
    auto fresh = std::make_shared<MemNode>();
    fresh->name = name;
    fresh->attributes = static_cast<uint8_t>((attributes & 0x27) | 0x20);
    fresh->time = VOLUME_DEFAULT_TIME;
    fresh->date = VolumeDefaultDate();
    fresh->materialised = true;
    node->children.push_back(fresh);
    file.node = fresh;
    return 0;
}

uint32_t MemoryVolumeRead(FileRef& file, uint32_t position, uint8_t* into, uint32_t count) {
    MemNode& n = *file.node;
    if (position >= n.size) return 0;
    uint32_t take = std::min(count, n.size - position);
    for (uint32_t i = 0; i < take; ++i)
        into[i] = n.materialised && position + i < n.bytes.size() ? n.bytes[position + i] : 0;
    return take;
}

uint32_t MemoryVolumeWrite(Volume& v, FileRef& file, uint32_t position, const uint8_t* from, uint32_t count) {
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

void MemoryVolumeTruncate(Volume& v, FileRef& file, uint32_t size) {
    MemNode& n = *file.node;
    if (size < n.size) {
        v.geometry.freeClusters = static_cast<uint16_t>(v.geometry.freeClusters + Clusters(v.geometry, n.size) -
                                                        Clusters(v.geometry, size));
        if (n.materialised) n.bytes.resize(size);
        n.size = size;
    } else if (size > n.size) {
        uint32_t gap = size - n.size;
        std::vector<uint8_t> none(gap, 0);
        MemoryVolumeWrite(v, file, n.size, none.data(), gap);
    }
}

void MemoryVolumeDelete(Volume& v, const Components& dir, const std::string& name) {
    std::shared_ptr<MemNode> node = MemoryDirectory(v, dir);
    std::shared_ptr<MemNode> c = MemoryChild(node, name);
    GiveBack(v, c->size);
    Unlink(node, c);
}

void MemoryVolumeMakeDirectory(Volume& v, const Components& dir, const std::string& name) {
    auto fresh = std::make_shared<MemNode>();
    fresh->name = name;
    fresh->attributes = 0x10;
    fresh->time = VOLUME_DEFAULT_TIME;
    fresh->date = VolumeDefaultDate();
    MemoryDirectory(v, dir)->children.push_back(fresh);
}

int MemoryVolumeRemoveDirectory(Volume& v, const Components& dir, const std::string& name) {
    std::shared_ptr<MemNode> node = MemoryDirectory(v, dir);
    std::shared_ptr<MemNode> c = MemoryChild(node, name);
    if (!c->children.empty()) return 5;
    Unlink(node, c);
    return 0;
}

void MemoryVolumeSetAttributes(Volume& v, const Components& dir, const std::string& name, uint8_t attributes) {
    std::shared_ptr<MemNode> c = MemoryChild(MemoryDirectory(v, dir), name);
    c->attributes = static_cast<uint8_t>((c->attributes & 0x10) | (attributes & 0x27));
}

}  // namespace sim
