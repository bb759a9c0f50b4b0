// Drive and disk queries: thin layers over DOS functions 0Eh, 19h and 36h and
// over the directory enumeration.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "services/text.h"

Text CurrentDriveText();
// The default drive, 0-based, and its letter and ":" written at `twoCharacters`.
void QueryCurrentDrive(FarAddress twoCharacters, uint8_t& drive);
void QueryDiskSpace(int16_t drive, int32_t& freeClusters, int32_t& bytesPerSector, int32_t& totalClusters,
                    int32_t& sectorsPerCluster);
int32_t DriveFreeBytes(int16_t drive);
int32_t DriveTotalBytes(int16_t drive);
Text ValidDriveList();
int16_t DirectoryExists(const Text& path);
