// Start-up: the command line, the start directory, a work directory with room
// for the screen image, and the image itself. Runs once per program start.
#pragma once

#include "services/text.h"

void StartUp();
// `validDrives` as ValidDriveList gives it: the last resort's candidates.
void ChooseWorkDirectory(const Text& validDrives);
void WriteScreenImage(const Text& path);
