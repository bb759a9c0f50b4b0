// The resident kernel of the simulated PC: its state and its hooks.
//
// The kernel keeps the contract of the real one: at the first sleep it hooks
// the vectors of platform/residency.h; its keyboard hook takes the hot
// key and raises an 18-tick request that the timer, keyboard and idle hooks
// serve at the first safe moment by exchanging the image with the interrupted
// program's memory and returning into MachineSleep. Not for tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/residency.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_pc.h"

namespace sim {

constexpr uint16_t KERNEL_PARAGRAPHS = 0x40;  // the PSP and the kernel
// The stand-in starts one paragraph after the kernel: DOS keeps the memory
// control block of the freed rest there.
constexpr uint16_t IMAGE_SEGMENT = PSP_SEGMENT + KERNEL_PARAGRAPHS + 1;
constexpr uint32_t STAND_IN_LIMIT_BYTES = EMS_PAGE_BYTES;

#define KERNEL_VECTOR_NUMBER(n) 0x##n,
inline constexpr uint8_t KERNEL_VECTORS[KERNEL_VECTOR_COUNT] = {KERNEL_VECTOR_LIST(KERNEL_VECTOR_NUMBER)};
#undef KERNEL_VECTOR_NUMBER

struct Kernel {
    bool installed = false;
    bool awake = false;
    // The removal ran: the hot key is no longer watched, and the hooks left
    // in the chains of later programs only pass the interrupts on.
    bool removed = false;
    ResidentPlan plan;
    std::string swapPath;
    FarAddress handlers[KERNEL_VECTOR_COUNT];
    FarAddress previous[KERNEL_VECTOR_COUNT];
    FarAddress failStub;
    FarAddress inDos;
    FarAddress criticalError;
    int request = 0;  // ticks left
    int dosCalls = 0;
    int videoCalls = 0;
    int diskCalls = 0;
    uint16_t imageParagraphs = 0;
    uint16_t standInBytes = 0;
    std::vector<uint8_t> image;  // what the stand-in held when it went out
    // The interrupted program's processor state while the program is awake.
    bool savedInterruptsOn = true;
    bool savedTimerInService = false;
    bool savedKeyboardInService = false;
    int wakes = 0;
    int dropped = 0;
    int toneTicks = 0;  // the lapse tone sounds while not 0
    bool swapFileSpoilt = false;
    bool consoleWait = false;  // a DOS call reading the console is in progress
    bool imageTouched = false;  // the image went out other than it first did
    // The interrupted program's mouse event handler while it is awake.
    uint16_t mouseMask = 0;
    FarAddress mouseHandler;
};

extern Kernel kernel;

uint32_t VectorWord(FarAddress a);
// A DOS call of the kernel's own; returns the carry flag.
uint16_t KernelDos(MachineRegisters& regs);
uint32_t ImageBytes();
// The stand-in for the image in simulated memory.
uint8_t* StandIn();
// Installed and not removed: the hot key is watched.
bool Watching();

// The kernel's hooks, in the order of KERNEL_VECTORS.
extern const SimForeignHandler KERNEL_HANDLERS[KERNEL_VECTOR_COUNT];
// The kernel's code lies in its own paragraphs, after the PSP.
FarAddress KernelEntry(uint8_t vector);
// An int 24h handler that answers Fail, for the kernel's own DOS calls;
// installed without taking the vector.
FarAddress InstallFailStub();
// The vectors as they were before the kernel, and its memory freed.
void GiveKernelVectorsBack();
// The interrupted program's extended error back, as it was before the
// kernel's first DOS call.
void GiveErrorBack();
// The mouse driver's event handler exchanged with the one the kernel keeps.
void SwapMouseHandler();

}  // namespace sim
