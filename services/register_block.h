// The raw interrupt call through the one register block of the program.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "services/text.h"

// Registers numbered 0 flags (read only), 1 AX, 2 BX, 3 CX, 4 DX, 5 SI,
// 6 DI, 7 BP, 8 DS, 9 ES.
void SetRegister(int16_t number, int32_t value);
uint16_t GetRegister(int16_t number);
void CallInterrupt(int16_t number);
FarAddress TextAddress(const Text& text);
int16_t BitIsSet(uint16_t value, int16_t bit);

// Cleared at every program start.
void ResetRegisterBlock();
