// The DOS of the simulated PC (int 21h): its state, the way a function
// reports success or failure, and the critical-error path that every disk
// function goes through. The functions themselves live by service area in the
// sim_dos_*.cpp files, as the system's own DOS services do.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_volume.h"

namespace sim {

constexpr uint16_t DOS_SDA = DOS_SDA_OFFSET;   // +0 critical-error flag, +1 InDOS
constexpr uint16_t DOS_CURRENT_PSP = 0x0110;   // inside the DOS data
constexpr int HANDLE_COUNT = 20;

struct Handle {
    bool used = false;
    Volume* volume = nullptr;
    FileRef file;
    uint32_t position = 0;
    bool write = false;
};

struct SearchRecord {
    DirView view;
    std::vector<uint32_t> matches;  // indices into the view's entries
    uint64_t lastUse = 0;
    uint32_t next = 0;  // a long search's next match; 4Eh's lives in the transfer area
};

struct Dos {
    char defaultDrive = 'C';
    FarAddress dta;
    // What function 59h answers: the code of the last failure, its class
    // and action (BH, BL) and its locus (CH).
    uint16_t lastError = 0;
    uint16_t errorClassAction = 0;
    uint8_t errorLocus = 0;
    bool breakFlag = false;
    std::array<Handle, HANDLE_COUNT> handles;
    std::unordered_map<uint32_t, SearchRecord> searches;
    uint32_t nextSearch = 1;
    uint64_t searchClock = 0;
    // The long-name functions (71h): when off, the sim is a DOS without
    // them. Their searches are kept by handle, the lowest free one, until
    // they are closed.
    bool longNames = true;
    std::unordered_map<uint16_t, SearchRecord> longSearches;
    std::vector<std::string> environment;
    std::string commandTail;
    // Handle 1 sent to a file by the command line: its bytes, not the screen.
    bool outputRedirected = false;
    std::string redirectedOutput;    bool idleCalls = true;  // INT 28h while it waits for a key at the console
    uint16_t year = 2026;
    uint8_t month = 12, day = 22;
    // What the sim's own int 24h handler answers (3: fail).
    uint8_t defaultCriticalAnswer = 3;
    uint16_t minimumParagraphs = 0x1810;  // what ProgramMinimumParagraphs() reports
    std::array<int, 256> calls = {};  // by AH
    long long callTotal = 0;
    int criticalErrors = 0;
};

extern Dos dos;

void Succeed(MachineRegisters& regs);
// Carry set, AX = `code`; function 59h reports `extended` where it differs.
void Fail(MachineRegisters& regs, uint16_t code, uint16_t extended = 0);

inline uint8_t Ah(const MachineRegisters& r) { return static_cast<uint8_t>(r.ax >> 8); }
inline uint8_t Al(const MachineRegisters& r) { return static_cast<uint8_t>(r.ax); }
inline uint8_t Dl(const MachineRegisters& r) { return static_cast<uint8_t>(r.dx); }
inline void SetAl(MachineRegisters& r, uint8_t v) { r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | v); }

// Raises int 24h for the drive until the condition clears or the handler
// gives up. Returns 0, or the DOS error code of the failure.
int CheckAccess(Volume& v, bool write);
// The same as a failed function: true when it failed.
bool FailAccess(MachineRegisters& regs, Volume& v, bool write);

// The int 21h entry and the other DOS vectors.
void DosFunction(MachineRegisters& regs);
void DosCriticalErrorDefault(MachineRegisters& regs);
void DosIdle(MachineRegisters& regs);
void DosMultiplex(MachineRegisters& regs);
void ResetDos();

}  // namespace sim
