// Drives and current directories.
#pragma once

#include "services/runtime/text.h"

Text CurrentDirectory(const Text& drive);
// The path by its long names where DOS has them, and the true one: a SUBST
// or redirected drive names the place it stands for. Else the path as it is.
Text LongPath(const Text& path);
void ChangeDrive(const Text& drive);
