// The program's entry on both machines: services, start-up, then the
// resident loop or one foreground activation, and the end.
#pragma once

[[noreturn]] void RunProgram();
// `line` on the console, then the end with FAILURE_EXIT_CODE: how the
// program says it cannot go on.
[[noreturn]] void EndWithFailureLine(const char* line);
