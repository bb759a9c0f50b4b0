// The simulated PC's memory and its layout, the interrupt vectors and the
// dispatch through them, and the state every part of the PC keeps. Not for tests.
#pragma once

#include <stdint.h>

#include <array>
#include <deque>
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

// Interrupt dispatch.
using NativeHandler = void (*)(MachineRegisters& regs);
// Calls whatever lies at `target` as an interrupt handler of vector `number`.
void CallAddress(FarAddress target, uint8_t number, MachineRegisters& regs);
void CallVector(uint8_t number, MachineRegisters& regs);
FarAddress ReadVector(uint8_t number);
void WriteVector(uint8_t number, FarAddress address);
FarAddress OriginalEntry(uint8_t number);
// Puts a handler at `at` on `vector`; returns the vector it replaced.
FarAddress InstallForeignAt(uint8_t vector, SimForeignHandler handler, FarAddress at);
void ResetInterrupts();
bool InterruptsOn();
void SetInterruptsOn(bool on);

// Key script.
struct KeyEvent {
    uint32_t atTick = 0;
    uint8_t scanCode = 0;
};

struct State {
    std::vector<uint8_t> memory;
    bool interruptsOn = true;
    // clock and keyboard
    uint32_t hangLimitTicks = 2000000;
    uint64_t idleTicks = 0;
    uint64_t idlePolls = 0;
    std::deque<KeyEvent> script;
    uint32_t lastScriptTick = 0;
    std::deque<uint8_t> keyboardBytes;  // waiting for int 9
    uint8_t port60 = 0;
    int pendingTicks = 0;
    bool tickSeen = false;
    uint32_t tickSeenValue = 0;
    bool timerInService = false;
    bool keyboardInService = false;
    bool enhancedKeyboard = true;
    bool dosIdleCalls = true;  // DOS calls INT 28h while it waits for a key
    bool leftShift = false, rightShift = false;
    bool leftCtrl = false, rightCtrl = false, leftAlt = false, rightAlt = false;
    // ports
    uint8_t port61 = 0;
    uint8_t pitMode = 0;
    bool pitLowNext = true;
    uint16_t pitDivisor = 0;
    uint8_t pitLow = 0;
    uint8_t picMask = 0;
    std::vector<SimTone> tones;
    // video
    uint8_t border = 0;
    int modeSets = 0;
    bool monochrome = false;
    // dos
    uint16_t year = 2026;
    uint8_t month = 12, day = 22;
    uint8_t defaultCriticalAnswer = 3;
    uint16_t minimumParagraphs = 0x1810;
    std::array<int, 256> dosCalls = {};  // by AH
    long long dosCallTotal = 0;
    int criticalErrors = 0;
    // ems
    bool emsPresent = true;
    uint16_t emsTotalPages = 64;
};
// Built on first use (whatever static initialiser gets there first); the
// pointer keeps every later access down to one load.
extern State* statePointer;
State& FirstState();
inline State& S() {
    State* state = statePointer;
    return __builtin_expect(state != nullptr, 1) ? *state : FirstState();
}

}  // namespace sim
