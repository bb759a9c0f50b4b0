// Start-up: the command line, the start directory, a work directory with room
// for the screen image where the image can be written, and the image itself.
// Runs once per program start.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

void StartUp();
// Sets the work directory and the screen image path, the image written there,
// or ends the program with the disk-space message. `validDrives` as
// ValidDriveList gives it: the last resort's candidates.
void ChooseWorkDirectory(const Text& validDrives);
// -1 when written; 0 when DOS would not create the file (nothing written).
int16_t WriteScreenImage(const Text& path);
