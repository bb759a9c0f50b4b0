// Drives and current directories.
#pragma once

#include "services/text.h"

Text CurrentDirectory(const Text& drive);
void ChangeDirectory(const Text& path);
void ChangeDrive(const Text& drive);

// DOS keeps one current directory per drive for all programs. While the walk
// has taken the default drive's elsewhere, this is the directory that any
// end of the program (Ctrl+Break, a fatal error) makes current again; an
// empty text forgets it.
void KeepDirectoryForEnd(const Text& directory);
// Quietly, and forgets it: the end goes on whatever DOS answers.
void RestoreDirectoryForEnd();
