// Drives and current directories.
#pragma once

#include "services/text.h"

Text CurrentDirectory(const Text& drive);
void ChangeDrive(const Text& drive);
