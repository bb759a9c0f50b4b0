// The drives of the simulated PC: in-memory volumes with FAT-like geometry,
// and host directories shown as DOS drives the way an emulator mounts them.
// Not for tests.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"

namespace sim {

struct DirEntry {
    std::string name;      // 8.3 as DOS shows it: "NAME.EXT", "NAME", ".", ".."
    // What the host says: a directory entry of DOS's own holds 32 bits of
    // it, the long-name searches all 64.
    uint64_t size = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint8_t attributes = 0;
    std::string hostName;  // host volumes: the file's name on the host
};

struct MemNode {
    std::string name;
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    std::vector<uint8_t> bytes;  // empty and not materialised: all zero
    bool materialised = false;
    std::vector<std::shared_ptr<MemNode>> children;
};

struct FileRef {
    std::shared_ptr<MemNode> node;  // memory volumes
    int fd = -1;                    // host volumes
    std::string hostPath;
};

using Components = std::vector<std::string>;

struct Volume {
    char letter = 'C';
    bool host = false;
    SimGeometry geometry;
    std::shared_ptr<MemNode> root;
    std::string hostRoot;
    Components cwd;
};

Volume* FindVolume(char letter);  // nullptr when the drive does not exist
std::vector<Volume*> AllVolumes();
void ResetVolumes();
// A directory's entries as they stand; the entries are shared and never
// change. "." and ".." (below a root) are not among them: `dots` says so.
struct DirView {
    std::shared_ptr<const std::vector<DirEntry>> entries;
    bool dots = false;
    uint16_t dotTime = 0;
    uint16_t dotDate = 0;
};

// DOS error codes: 0 ok, 2 file not found, 3 path not found, 5 access denied.
int VolumeView(Volume& v, const Components& dir, DirView& out);
int VolumeList(Volume& v, const Components& dir, std::vector<DirEntry>& out);
int VolumeLookup(Volume& v, const Components& dir, const std::string& name, DirEntry& out);
int VolumeIsDirectory(Volume& v, const Components& dir);  // 0 or 3
int VolumeCreate(Volume& v, const Components& dir, const std::string& name, uint8_t attributes, FileRef& file);
int VolumeOpen(Volume& v, const Components& dir, const std::string& name, bool forWrite, FileRef& file);
void VolumeClose(FileRef& file);
uint32_t VolumeFileSize(FileRef& file);
uint32_t VolumeRead(FileRef& file, uint32_t position, uint8_t* into, uint32_t count);
// Writes what the free clusters allow; returns the bytes written.
uint32_t VolumeWrite(Volume& v, FileRef& file, uint32_t position, const uint8_t* from, uint32_t count);
void VolumeTruncate(Volume& v, FileRef& file, uint32_t size);
int VolumeDelete(Volume& v, const Components& dir, const std::string& name);
int VolumeMakeDirectory(Volume& v, const Components& dir, const std::string& name);
int VolumeRemoveDirectory(Volume& v, const Components& dir, const std::string& name);
int VolumeSetAttributes(Volume& v, const Components& dir, const std::string& name, uint8_t attributes);
SimGeometry VolumeSpace(Volume& v);
// The figures of AX=7303h, 32 bits each.
struct ExtendedSpace {
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;
};
ExtendedSpace VolumeExtendedSpace(Volume& v);
// "NAME.EXT" from any spelling, truncated to 8.3 and upper-cased; wildcards kept.
std::string CanonicalName(const std::string& raw);
uint16_t DosDate(int year, int month, int day);
// What entries get that nobody dated: the simulated date at 12:00:00.
constexpr uint16_t VOLUME_DEFAULT_TIME = 12 << 11;
uint16_t VolumeDefaultDate();
std::string UpperAscii(std::string text);

}  // namespace sim
