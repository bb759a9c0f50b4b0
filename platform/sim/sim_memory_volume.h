// In-memory volumes of the simulated PC: a tree of nodes with FAT-like
// geometry, whose free clusters files take and give back.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_volume.h"

namespace sim {

std::shared_ptr<MemNode> MemoryChild(const std::shared_ptr<MemNode>& dir, const std::string& name);
// The node of a directory; nullptr when a part is missing or not a directory.
std::shared_ptr<MemNode> MemoryDirectory(Volume& v, const Components& dir);
DirEntry MemoryEntry(const MemNode& n);

// The volume operations of sim_volume.h for an in-memory volume.
int MemoryVolumeView(Volume& v, const Components& dir, DirView& out);
int MemoryVolumeLookup(Volume& v, const Components& dir, const std::string& name, DirEntry& out);
int MemoryVolumeCreate(Volume& v, const Components& dir, const std::string& name, uint8_t attributes, FileRef& file);
uint32_t MemoryVolumeRead(FileRef& file, uint32_t position, uint8_t* into, uint32_t count);
uint32_t MemoryVolumeWrite(Volume& v, FileRef& file, uint32_t position, const uint8_t* from, uint32_t count);
void MemoryVolumeTruncate(Volume& v, FileRef& file, uint32_t size);
void MemoryVolumeDelete(Volume& v, const Components& dir, const std::string& name);
void MemoryVolumeMakeDirectory(Volume& v, const Components& dir, const std::string& name);
int MemoryVolumeRemoveDirectory(Volume& v, const Components& dir, const std::string& name);
void MemoryVolumeSetAttributes(Volume& v, const Components& dir, const std::string& name, uint8_t attributes);

}  // namespace sim
