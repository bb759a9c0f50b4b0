// Drives and current directories.
#pragma once

#include "services/runtime/text.h"

Text CurrentDirectory(const Text& drive);
void ChangeDrive(const Text& drive);
