// Directory entries and files: the enumeration with its own find buffer, the
// attributes of one entry, deleting by mask and writing memory image files.
#pragma once

#include <stdint.h>

#include "services/text.h"

// The find buffers' state, reset at every program start.
void ResetEnumeration();

Text FindFirstEntry(const Text& mask, int16_t attributes);
Text FindNextEntry();
int16_t EntryAttributes(const Text& path);
// The same for directory + name, without joining them first.
int16_t EntryAttributes(const Text& directory, const Text& name);
void DeleteFiles(const Text& mask);
void SaveMemoryImage(const Text& path, int32_t offset, int32_t length);
