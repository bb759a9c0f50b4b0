// The simulated PC's memory and its layout. Not for tests.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/sim_pc.h"

namespace sim {

// Memory layout of the simulated PC (segments).
constexpr uint16_t DOS_SEGMENT = 0x0070;          // DOS data and entry points
constexpr uint16_t DOS_SDA_OFFSET = 0x0100;       // critical-error flag, then InDOS
constexpr uint16_t DOS_LIST_OF_LISTS = 0x0030;    // first MCB segment at offset -2
constexpr uint16_t DOS_DEVICE_HEADER = 0x0040;    // handed to int 24h in BP:SI
constexpr uint16_t DOS_ENTRY_OFFSET = 0x0300;     // + vector number
constexpr uint16_t EMS_SEGMENT = 0x00C0;          // the expanded-memory driver
constexpr uint16_t EMS_ENTRY_OFFSET = 0x0020;
constexpr uint16_t FIRST_MCB = 0x0100;
constexpr uint16_t ENVIRONMENT_MCB = 0x0200;
constexpr uint16_t ENVIRONMENT_SEGMENT = 0x0201;
constexpr uint16_t ENVIRONMENT_PARAGRAPHS = 0x00FE;
constexpr uint16_t PROGRAM_MCB = 0x02FF;
constexpr uint16_t PSP_SEGMENT = 0x0300;
constexpr uint16_t CODE_SEGMENT = 0x0310;         // holds the hook entry points
constexpr uint16_t HOOK_ENTRY_OFFSET = 0x0100;    // + 4 * vector
constexpr uint16_t DATA_SEGMENT = 0x0B10;
constexpr uint16_t MEMORY_TOP = 0xA000;
constexpr uint16_t BIOS_SEGMENT = 0xF000;
constexpr uint16_t BIOS_ENTRY_OFFSET = 0xE000;    // + vector number
constexpr uint16_t FOREIGN_SEGMENT = 0xC800;      // other programs' handlers
constexpr uint16_t EMS_FRAME_SEGMENT = 0xE000;
constexpr uint32_t MEMORY_BYTES = 0x110000;

inline uint32_t Linear(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 4) + offset;
}

struct ReturnPages {
    void operator()(uint8_t* bytes) const;
};

struct Memory {
    // MEMORY_BYTES of them, pages straight from the host: a reset clears the
    // megabyte without writing it (a sixth of kelvoran's start-up), and a
    // run takes only the pages it touches.
    std::unique_ptr<uint8_t[], ReturnPages> bytes;
};

extern Memory memory;

// Raw simulated memory, without windows or clock effects (the sim's own access).
uint8_t* Mem(uint32_t linear);
uint8_t Byte(uint16_t segment, uint16_t offset);
uint16_t Word(uint16_t segment, uint16_t offset);
void SetByte(uint16_t segment, uint16_t offset, uint8_t value);
void SetWord(uint16_t segment, uint16_t offset, uint16_t value);
// Memory as DOS sees it: through the program's windows onto host objects.
void ReadBlock(uint16_t segment, uint16_t offset, void* into, size_t count);
void WriteBlock(uint16_t segment, uint16_t offset, const void* from, size_t count);
uint8_t ReadByteSeen(uint16_t segment, uint16_t offset);
void WriteByteSeen(uint16_t segment, uint16_t offset, uint8_t value);
// A NUL-terminated text into `into`; returns the length, the NUL neither
// counted nor stored.
size_t ReadAscizInto(uint16_t segment, uint16_t offset, char* into, size_t limit);
void ResetMemory();

}  // namespace sim
