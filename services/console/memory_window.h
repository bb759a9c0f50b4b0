// The memory window for direct access: a segment chosen once, then bytes read
// and written at addresses counted from it.
#pragma once

#include <stdint.h>

#include "services/runtime/text.h"

void SetMemorySegment(int32_t segment);
void UseDataSegment();
uint16_t MemorySegment();
Text PeekBytes(int32_t address, int16_t count);
void PokeByte(int32_t address, int16_t value);
void PokeBytes(int32_t address, const Text& bytes);
