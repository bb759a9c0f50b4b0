// Where the space went: from the report, a window that lists a directory's
// subdirectories largest first, to walk down into and back up from, and the
// ten largest files of the tree, all from the figures of the one scan.
#pragma once

#include "disk/directory_walk.h"

// Draws over the report and returns at Esc, having read every key it was
// given; the caller puts the report back.
void ShowSpaceList(DirectoryList& list, const ScanTotals& totals);
