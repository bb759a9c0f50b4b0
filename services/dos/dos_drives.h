// Drives and current directories.
#pragma once

#include "services/runtime/text.h"

Text CurrentDirectory(const Text& drive);
// The path by its long names where DOS has them, else left as it is. The
// true path names the place a SUBST or redirected drive stands for.
void LongPath(Text& path, bool truePath);
void ChangeDrive(const Text& drive);
