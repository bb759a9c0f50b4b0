// DOS and disk services: command tail and environment, drives and
// directories, the enumeration with its own find buffer, attributes, deletion,
// memory image files, the program's memory block, the date, the register-block
// interrupt call and the end of the program.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "services/text.h"

// Hooks the critical-error and break interrupts; the console's keyboard hook
// as well. The first thing the program does.
void StartServices();
// Around each sleep of the resident program: its handlers come off while it
// sleeps and go on again, with the console state read afresh, at the wake-up.
void StopServices();
void ResumeServices();

Text CommandTail();
Text EnvironmentValue(const Text& name);
Text CurrentDirectory(const Text& drive);
void ChangeDirectory(const Text& path);
void ChangeDrive(const Text& drive);
Text DateText();

Text FindFirstEntry(const Text& mask, int16_t attributes);
Text FindNextEntry();
int16_t EntryAttributes(const Text& path);
// The same for directory + name, without joining them first.
int16_t EntryAttributes(const Text& directory, const Text& name);
void DeleteFiles(const Text& mask);
void SaveMemoryImage(const Text& path, int32_t offset, int32_t length);

int32_t ResizeProgramMemory(int32_t change);

// The one register block of the program: 0 flags (read only), 1 AX, 2 BX,
// 3 CX, 4 DX, 5 SI, 6 DI, 7 BP, 8 DS, 9 ES.
void SetRegister(int16_t number, int32_t value);
uint16_t GetRegister(int16_t number);
void CallInterrupt(int16_t number);
FarAddress TextAddress(const Text& text);
int16_t BitIsSet(uint16_t value, int16_t bit);

// The end of the program, with DOS's errorlevel `exitCode`.
// The errorlevel of an end that did not do the job: a fatal error, no room
// for the work files, a second installation.
constexpr uint8_t FAILURE_EXIT_CODE = 1;
[[noreturn]] void TerminateProgram(uint8_t exitCode = 0);

// The critical-error condition recorded by the handler since the last DOS call
// of this layer (0 = none; otherwise the low byte of DI plus 1).
extern volatile uint16_t criticalErrorCondition;
