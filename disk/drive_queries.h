// Drive and disk queries: thin layers over DOS functions 0Eh, 19h, 7303h
// and 36h and over the directory enumeration.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "services/runtime/text.h"

Text CurrentDriveText();
// The default drive, 0-based, and its letter and ":" written at `twoCharacters`.
void QueryCurrentDrive(FarAddress twoCharacters, uint8_t& drive);
void QueryDiskSpace(int16_t drive, int32_t& freeClusters, int32_t& bytesPerSector, int32_t& totalClusters,
                    int32_t& sectorsPerCluster);
// Counted in 64 bits: 7303h where DOS answers it, else 36h; -1 for an
// invalid drive.
int64_t DriveFreeBytes(int16_t drive);
int64_t DriveTotalBytes(int16_t drive);
Text ValidDriveList();
int16_t DirectoryExists(const Text& path);
