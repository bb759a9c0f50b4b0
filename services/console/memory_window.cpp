// The memory window: addresses below 64 KB within the chosen segment, higher
// ones carried into the segment a paragraph at a time.
#include "services/console/memory_window.h"

#include "platform/machine.h"
#include "services/runtime/fatal_error.h"

namespace {

uint16_t memorySegment = 0;
bool memorySegmentChosen = false;

// The segment:offset a direct memory address stands for.
FarAddress WindowAddress(int32_t address) {
    if (address < 0) IllegalArgument();
    FarAddress at;
    if (address < 65536) {
        at.segment = MemorySegment();
        at.offset = static_cast<uint16_t>(address);
    } else {
        at.segment = static_cast<uint16_t>(MemorySegment() + address / 16);
        at.offset = static_cast<uint16_t>(address % 16);
    }
    return at;
}

void CheckBlockInSegment(FarAddress at, int32_t count) {
    if (count > 0 && static_cast<int32_t>(at.offset) + count - 1 > 0xFFFF) IllegalArgument();
}

}  // namespace

void SetMemorySegment(int32_t segment) {
    // Negative values down to -65536 are the two's-complement spelling of a
    // segment (B800h written as a 16-bit signed constant).
    if (segment > 65535 || segment < -65536) FatalError(ERROR_OVERFLOW);
    memorySegment = static_cast<uint16_t>(segment < 0 ? segment + 65536 : segment);
    memorySegmentChosen = true;
}

void UseDataSegment() {
    memorySegment = DataSegment();
    memorySegmentChosen = true;
}

uint16_t MemorySegment() {
    if (!memorySegmentChosen) UseDataSegment();
    return memorySegment;
}

Text PeekBytes(int32_t address, int16_t count) {
    if (count < 0) IllegalArgument();
    FarAddress at = WindowAddress(address);
    CheckBlockInSegment(at, count);
    Text bytes = Text::Sized(count);
    if (count > 0) FarRead(at.segment, at.offset, bytes.Bytes(), static_cast<uint16_t>(count));
    return bytes;
}

void PokeByte(int32_t address, int16_t value) {
    if (value > 255) FatalError(ERROR_OVERFLOW);
    if (value < 0) IllegalArgument();
    FarAddress at = WindowAddress(address);
    FarPokeByte(at.segment, at.offset, static_cast<uint8_t>(value));
}

void PokeBytes(int32_t address, const Text& bytes) {
    FarAddress at = WindowAddress(address);
    CheckBlockInSegment(at, bytes.Length());
    if (bytes.Length() > 0) FarWrite(at.segment, at.offset, bytes.Bytes(), static_cast<uint16_t>(bytes.Length()));
}
