// Host directories shown as DOS drives, the way an emulator mounts them:
// 8.3 upper-case names (long or clashing names mangled, e.g. LONGNA~1.TXT),
// listings cached briefly as a mount caches them and read ahead of a walk,
// free space from the host file system.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/sim/sim_volume.h"

namespace sim {

// The volume operations of sim_volume.h for a host directory volume.
int HostVolumeIsDirectory(Volume& v, const Components& dir);
int HostVolumeView(Volume& v, const Components& dir, DirView& out);
int HostVolumeLookup(Volume& v, const Components& dir, const std::string& name, DirEntry& out);
int HostVolumeCreate(Volume& v, const Components& dir, const std::string& name, uint8_t attributes, FileRef& file);
int HostVolumeOpen(Volume& v, const Components& dir, const DirEntry& e, bool forWrite, FileRef& file);
uint32_t HostVolumeFileSize(FileRef& file);
uint32_t HostVolumeRead(FileRef& file, uint32_t position, uint8_t* into, uint32_t count);
uint32_t HostVolumeWrite(FileRef& file, uint32_t position, const uint8_t* from, uint32_t count);
void HostVolumeTruncate(FileRef& file, uint32_t size);
int HostVolumeDelete(Volume& v, const Components& dir, const DirEntry& e);
int HostVolumeMakeDirectory(Volume& v, const Components& dir, const std::string& name);
int HostVolumeRemoveDirectory(Volume& v, const Components& dir, const DirEntry& e);
SimGeometry HostVolumeSpace(Volume& v);
// The host's own path of a DOS directory; "" when there is none.
std::string HostVolumePath(Volume& v, const Components& dir);
ExtendedSpace HostVolumeExtendedSpace(Volume& v);

// The directory resolved last is not to be trusted (volumes came or went).
void ForgetResolvedHostDirectory();
// Drops every listing as well.
void ForgetHostListings();
// Back to the start: no listing, hard links' counted names chosen anew,
// mounts below a volume hidden.
void ResetHostVolumes();

}  // namespace sim
