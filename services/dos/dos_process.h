// What the program learns of its own process (command tail, environment) and
// the date.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

// Fields of the program segment prefix.
constexpr uint16_t PSP_ENVIRONMENT_SEGMENT = 0x2C;
constexpr uint16_t PSP_COMMAND_TAIL = 0x80;  // length byte, then the tail; the default transfer area

Text CommandTail();
Text EnvironmentValue(const Text& name);
Text DateText();
