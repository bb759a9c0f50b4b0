// kelvoran without a terminal (a pipe, a file, TERM=dumb, --print): the
// program runs unseen, the report's own lines are read off its window once
// it waits for a key, and Esc closes it as a user would.
#pragma once

#include <string>
#include <vector>

// The report window's lines in the screen's rows (CP437, one string a row):
// the title, then the figures with their labels and percentages, in UTF-8,
// without the frame, the separators or the key hint below the last one;
// the figures keep their alignment. Empty when no report is shown.
std::vector<std::string> ReportLines(const std::vector<std::string>& rows);

// Installs the sim's idle hook that reads the report and answers it.
void StartPlainReport();
void StopPlainReport();
// What the hook read; empty while no report was shown.
const std::vector<std::string>& PlainReportLines();
