// The raw interrupt call through the one register block of the program.
#include "services/register_block.h"

#include "services/dos_call.h"
#include "services/fatal_error.h"

namespace {

// Kept as the interrupt call takes it, so that a call needs no copy; the
// block's numbers name the fields.
constexpr int16_t REGISTER_COUNT = 10;
MachineRegisters registerBlock;
uint16_t MachineRegisters::* const REGISTER_FIELDS[REGISTER_COUNT] = {
    &MachineRegisters::flags, &MachineRegisters::ax, &MachineRegisters::bx, &MachineRegisters::cx,
    &MachineRegisters::dx,    &MachineRegisters::si, &MachineRegisters::di, &MachineRegisters::bp,
    &MachineRegisters::ds,    &MachineRegisters::es,
};

}  // namespace

void ResetRegisterBlock() { registerBlock = MachineRegisters(); }

// -65536 to 65535: negatives are taken modulo 65536, so -1 is FFFFh.
void SetRegister(int16_t number, int32_t value) {
    if (number < 1 || number >= REGISTER_COUNT) FatalError(ERROR_ILLEGAL_ARGUMENT);
    if (value < -65536 || value > 65535) FatalError(ERROR_OVERFLOW);
    if (value < 0) value += 65536;
    registerBlock.*REGISTER_FIELDS[number] = static_cast<uint16_t>(value);
}

uint16_t GetRegister(int16_t number) {
    if (number < 0 || number >= REGISTER_COUNT) FatalError(ERROR_ILLEGAL_ARGUMENT);
    return registerBlock.*REGISTER_FIELDS[number];
}

// The flags word is not loaded: what the handler starts with is up to INT.
// The block's flags start at 0 all the same, so that no call sees the flags
// the one before it left. A critical error inside is answered by our handler and left for the
// caller to find in AX and the carry, as DOS reports it.
void CallInterrupt(int16_t number) {
    if (number < 0 || number > 255) FatalError(ERROR_ILLEGAL_ARGUMENT);
    registerBlock.flags = 0;
    criticalErrorCondition = 0;
    if (number == DOS_INTERRUPT) ++transferAddressMoves;
    MachineCallInterrupt(static_cast<uint8_t>(number), registerBlock);
}

// An empty text has no bytes anywhere; it is given the start of the data
// segment, which no object occupies, rather than a null pointer.
FarAddress TextAddress(const Text& text) {
    if (text.IsEmpty()) {
        FarAddress nowhere;
        nowhere.segment = DataSegment();
        return nowhere;
    }
    return NearToFar(text.Bytes(), static_cast<uint16_t>(text.Length()));
}

int16_t BitIsSet(uint16_t value, int16_t bit) {
    if (bit < 0 || bit > 15) FatalError(ERROR_ILLEGAL_ARGUMENT);
    return (value >> bit) & 1;
}
