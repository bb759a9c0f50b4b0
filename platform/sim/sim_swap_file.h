// The swap file of the simulated PC's resident kernel: the kernel's own DOS
// calls on it. Not for tests.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

namespace sim {

// The kernel's DOS calls run as our process, with critical errors failed.
struct KernelDosScope {
    uint16_t process = 0;
    FarAddress criticalHandler;
    KernelDosScope();
    ~KernelDosScope();
};

// False with the DOS error in `error` when the file does not open.
bool OpenSwapFile(uint16_t& handle, uint16_t& error);
bool OpenSwapFile(uint16_t& handle);
void CloseSwapFile(uint16_t handle);
bool SeekSwapFile(uint16_t handle, uint8_t origin, uint32_t distance, uint32_t& position);
// The stand-in to or from the file at `offset`: true when every byte went.
bool TransferStandIn(uint16_t handle, uint32_t offset, bool toFile);
// Half A holds the image while the program sleeps, half B the interrupted
// program's bytes while it is awake.
uint32_t HalfA();
uint32_t HalfB();
// Attributes cleared first: a hidden file resists deletion on some DOSes.
void DeleteSwapFile();

}  // namespace sim
