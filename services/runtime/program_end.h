// The end of the program as the rooms below see it. It is ordered once, above
// the rooms (services/lifetime.cpp), where every room offers its own step; a
// room that ends the program or reports a fatal error goes through here and
// reaches into no other room.
#pragma once

#include <stdint.h>

// The errorlevel of an end that did not do the job: a fatal error, no room
// for the work files, a second installation.
constexpr uint8_t FAILURE_EXIT_CODE = 1;
// The end of the program, with DOS's errorlevel `exitCode`.
[[noreturn]] void TerminateProgram(uint8_t exitCode = 0);

// The fatal error's report. PrintFatalErrorLine puts the `length` bytes at
// `line` on the console, on a line of its own in colour 07h; when that failed,
// WriteFatalErrorThroughDos writes the `length` bytes at `text`, line ends and
// all, through DOS to standard output, needing nothing of the text storage.
void PrintFatalErrorLine(const char* line, uint16_t length);
void WriteFatalErrorThroughDos(const char* text, uint16_t length);
