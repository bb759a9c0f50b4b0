// Drives and current directories.
#pragma once

#include "services/text.h"

Text CurrentDirectory(const Text& drive);
void ChangeDirectory(const Text& path);
void ChangeDrive(const Text& drive);
