// What the parts of the simulated PC share among themselves. Not for tests.
#pragma once

#include <stdint.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/sim_pc.h"

namespace sim {

// Memory layout of the simulated PC (segments).
constexpr uint16_t BDA_SEGMENT = 0x0040;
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
std::string ReadAsciz(uint16_t segment, uint16_t offset, size_t limit = 256);
// The same into `into`; returns the length, the NUL not counted nor stored.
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
void ResetResident();
void ResetInterrupts();
bool InterruptsOn();
void SetInterruptsOn(bool on);

// Hardware: the sim raises IRQs through the IVT.
void AdvanceTickFromPoll();
void RaiseTimerTick();
void DeliverPendingHardwareNow();
void FireDueKeyEvents();
void NoteIdlePoll();  // a poll that could not advance the clock
void FeedKeyboardByte(uint8_t scanCode);
void ResetHardware();
void KeyboardEndOfInterrupt();
// The front end's live input; false when there is none.
bool RunIdleHook();

// BIOS and DOS handlers.
void BiosVideo(MachineRegisters& regs);
void BiosKeyboard(MachineRegisters& regs);
void BiosKeyboardHardware(MachineRegisters& regs);
void BiosTimer(MachineRegisters& regs);
void BiosEquipment(MachineRegisters& regs);
void BiosMemorySize(MachineRegisters& regs);
void DosFunction(MachineRegisters& regs);
void DosCriticalErrorDefault(MachineRegisters& regs);
void DosIdle(MachineRegisters& regs);
void DosMultiplex(MachineRegisters& regs);
void EmsFunction(MachineRegisters& regs);
void ResetBios();
void ResetDos();
FarAddress CurrentDta();
void ResetEms();
void SetVideoModeInternal(uint8_t mode, bool clear);
void SetRowsInternal(uint8_t rows);
uint16_t FrameSegment();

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
    bool leftShift = false, rightShift = false;
    bool leftCtrl = false, rightCtrl = false, leftAlt = false, rightAlt = false;
    bool prefixE0 = false;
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

// Runs the IRQs that wait; nearly every call finds none.
inline void DeliverPendingHardware() {
    State& s = S();
    if (s.pendingTicks > 0 || !s.keyboardBytes.empty()) DeliverPendingHardwareNow();
}

}  // namespace sim

namespace sim {

// ----- volumes

struct DirEntry {
    std::string name;      // 8.3 as DOS shows it: "NAME.EXT", "NAME", ".", ".."
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    std::string hostName;  // host volumes: the file's name on the host
};

struct MemNode {
    std::string name;
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    std::vector<uint8_t> bytes;  // empty and not materialised: all zero
    bool materialised = false;
    std::vector<std::shared_ptr<MemNode>> children;
};

struct FileRef {
    std::shared_ptr<MemNode> node;  // memory volumes
    int fd = -1;                    // host volumes
    std::string hostPath;
};

using Components = std::vector<std::string>;

struct Volume {
    char letter = 'C';
    bool host = false;
    SimGeometry geometry;
    std::shared_ptr<MemNode> root;
    std::string hostRoot;
    Components cwd;
};

Volume* FindVolume(char letter);  // nullptr when the drive does not exist
std::vector<Volume*> AllVolumes();
void ResetVolumes();
// A directory's entries as they stand; the entries are shared and never
// change. "." and ".." (below a root) are not among them: `dots` says so.
struct DirView {
    std::shared_ptr<const std::vector<DirEntry>> entries;
    bool dots = false;
    uint16_t dotTime = 0;
    uint16_t dotDate = 0;
};

// DOS error codes: 0 ok, 2 file not found, 3 path not found, 5 access denied.
int VolumeView(Volume& v, const Components& dir, DirView& out);
int VolumeList(Volume& v, const Components& dir, std::vector<DirEntry>& out);
int VolumeLookup(Volume& v, const Components& dir, const std::string& name, DirEntry& out);
int VolumeIsDirectory(Volume& v, const Components& dir);  // 0 or 3
int VolumeCreate(Volume& v, const Components& dir, const std::string& name, uint8_t attributes, FileRef& file);
int VolumeOpen(Volume& v, const Components& dir, const std::string& name, bool forWrite, FileRef& file);
void VolumeClose(FileRef& file);
uint32_t VolumeFileSize(FileRef& file);
uint32_t VolumeRead(FileRef& file, uint32_t position, uint8_t* into, uint32_t count);
// Writes what the free clusters allow; returns the bytes written.
uint32_t VolumeWrite(Volume& v, FileRef& file, uint32_t position, const uint8_t* from, uint32_t count);
void VolumeTruncate(Volume& v, FileRef& file, uint32_t size);
int VolumeDelete(Volume& v, const Components& dir, const std::string& name);
int VolumeMakeDirectory(Volume& v, const Components& dir, const std::string& name);
int VolumeRemoveDirectory(Volume& v, const Components& dir, const std::string& name);
int VolumeSetAttributes(Volume& v, const Components& dir, const std::string& name, uint8_t attributes);
SimGeometry VolumeSpace(Volume& v);
// "NAME.EXT" from any spelling, truncated to 8.3 and upper-cased; wildcards kept.
std::string CanonicalName(const std::string& raw);
void ForgetHostListings();
uint16_t DosDate(int year, int month, int day);

}  // namespace sim
