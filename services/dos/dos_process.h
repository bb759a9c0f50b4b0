// What the program learns of its own process (command tail, environment) and
// the date.
#pragma once

#include <stdint.h>

#include "platform/dos_bios.h"
#include "services/runtime/text.h"

Text CommandTail();
Text EnvironmentValue(const char* name);
Text DateText();
