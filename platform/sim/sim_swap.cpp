// The swap storage of the simulated PC's resident kernel.
//
// The program's variables are host objects and need no swapping; what is
// exchanged is a stand-in for the image in simulated memory (a pattern of
// ours), so that the swap storage really carries the image, the interrupted
// program gets its memory back, and a swap file deleted or damaged while the
// program slept is noticed at the wake-up.
#include "platform/sim/sim_swap.h"

#include <string.h>

#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_memory.h"

namespace sim {

KernelDosScope::KernelDosScope() {
    MachineRegisters regs;
    regs.ax = 0x5100;
    KernelDos(regs);
    process = regs.bx;
    regs = MachineRegisters();
    regs.ax = 0x5000;
    regs.bx = PSP_SEGMENT;
    KernelDos(regs);
    criticalHandler = ReadVector(0x24);
    WriteVector(0x24, kernel.failStub);
}

KernelDosScope::~KernelDosScope() {
    WriteVector(0x24, criticalHandler);
    MachineRegisters regs;
    regs.ax = 0x5000;
    regs.bx = process;
    KernelDos(regs);
}

namespace {

// False with the DOS error in `error` when the file does not open.
bool OpenSwapFile(uint16_t& handle, uint16_t& error) {
    MachineRegisters regs;
    regs.ax = 0x3D02;
    FarAddress path = NearToFar(kernel.swapPath.c_str(), static_cast<uint16_t>(kernel.swapPath.size() + 1));
    regs.ds = path.segment;
    regs.dx = path.offset;
    error = regs.ax;
    if (KernelDos(regs)) {
        error = regs.ax;
        return false;
    }
    handle = regs.ax;
    return true;
}

bool OpenSwapFile(uint16_t& handle) {
    uint16_t error = 0;
    return OpenSwapFile(handle, error);
}

void CloseSwapFile(uint16_t handle) {
    MachineRegisters regs;
    regs.ax = 0x3E00;
    regs.bx = handle;
    KernelDos(regs);
}

bool SeekSwapFile(uint16_t handle, uint8_t origin, uint32_t distance, uint32_t& position) {
    MachineRegisters regs;
    regs.ax = static_cast<uint16_t>(0x4200 | origin);
    regs.bx = handle;
    regs.cx = static_cast<uint16_t>(distance >> 16);
    regs.dx = static_cast<uint16_t>(distance);
    if (KernelDos(regs)) return false;
    position = (static_cast<uint32_t>(regs.dx) << 16) | regs.ax;
    return true;
}

// The stand-in to or from the file at `offset`: true when every byte went.
bool TransferStandIn(uint16_t handle, uint32_t offset, bool toFile) {
    // A write of no bytes would cut the file short.
    if (kernel.standInBytes == 0) return true;
    uint32_t position = 0;
    if (!SeekSwapFile(handle, 0, offset, position)) return false;
    MachineRegisters regs;
    regs.ax = toFile ? 0x4000 : 0x3F00;
    regs.bx = handle;
    regs.cx = kernel.standInBytes;
    regs.ds = IMAGE_SEGMENT;
    regs.dx = 0;
    if (KernelDos(regs)) return false;
    return regs.ax == kernel.standInBytes;
}

// Half A holds the image while the program sleeps, half B the interrupted
// program's bytes while it is awake.
uint32_t HalfA() { return 0; }
uint32_t HalfB() { return ImageBytes(); }

bool EmsMapFirstPage() {
    MachineRegisters regs;
    regs.ax = 0x4400;
    regs.bx = 0;
    regs.dx = kernel.plan.emsHandle;
    CallVector(0x67, regs);
    return (regs.ax & 0xFF00) == 0;
}

void EmsUnmapFirstPage() {
    MachineRegisters regs;
    regs.ax = 0x4400;
    regs.bx = 0xFFFF;
    regs.dx = kernel.plan.emsHandle;
    CallVector(0x67, regs);
}

bool EmsExchange() {
    if (!EmsMapFirstPage()) return false;
    uint8_t* frame = Mem(Linear(EMS_FRAME_SEGMENT, 0));
    uint8_t* region = StandIn();
    for (uint16_t i = 0; i < kernel.standInBytes; ++i) {
        uint8_t b = frame[i];
        frame[i] = region[i];
        region[i] = b;
    }
    EmsUnmapFirstPage();
    return true;
}

void RememberImage() { kernel.image.assign(StandIn(), StandIn() + kernel.standInBytes); }

bool ImageCameBack() { return memcmp(StandIn(), kernel.image.data(), kernel.standInBytes) == 0; }

}  // namespace

bool BringImageIn() {
    if (kernel.plan.emsPages > 0) {
        if (!EmsExchange()) return false;
        if (ImageCameBack()) return true;
        EmsExchange();
        return false;
    }
    KernelDosScope scope;
    uint16_t handle = 0;
    uint16_t error = 0;
    if (!OpenSwapFile(handle, error)) {
        // Not found (nor its directory): deleted. Other errors may pass.
        kernel.swapFileSpoilt = error <= 3;
        return false;
    }
    uint32_t size = 0;
    bool ok = SeekSwapFile(handle, 2, 0, size) && size == 2 * ImageBytes();
    kernel.swapFileSpoilt = !ok;
    if (ok) ok = TransferStandIn(handle, HalfB(), true);
    if (ok) ok = TransferStandIn(handle, HalfA(), false);
    if (ok && !ImageCameBack()) {
        // The interrupted program's bytes are in B: put them back.
        TransferStandIn(handle, HalfB(), false);
        kernel.swapFileSpoilt = true;
        ok = false;
    }
    CloseSwapFile(handle);
    return ok;
}

void SendImageOut() {
    // The program's own data is not in the stand-in: whatever wrote there
    // while it was awake wrote into memory the program no longer sees.
    if (!ImageCameBack()) kernel.imageTouched = true;
    RememberImage();
    if (kernel.plan.emsPages > 0) {
        EmsExchange();
        return;
    }
    KernelDosScope scope;
    uint16_t handle = 0;
    if (!OpenSwapFile(handle)) return;
    TransferStandIn(handle, HalfA(), true);
    TransferStandIn(handle, HalfB(), false);
    CloseSwapFile(handle);
}

void DeleteSwapFile() {
    FarAddress path = NearToFar(kernel.swapPath.c_str(), static_cast<uint16_t>(kernel.swapPath.size() + 1));
    MachineRegisters regs;
    regs.ax = 0x4301;
    regs.ds = path.segment;
    regs.dx = path.offset;
    KernelDos(regs);
    regs.ax = 0x4100;
    regs.ds = path.segment;
    regs.dx = path.offset;
    KernelDos(regs);
}

void ReleaseSwapStorage() {
    if (kernel.plan.emsPages > 0) {
        EmsExchange();
        MachineRegisters regs;
        regs.ax = 0x4500;
        regs.dx = kernel.plan.emsHandle;
        CallVector(0x67, regs);
        return;
    }
    KernelDosScope scope;
    uint16_t handle = 0;
    if (OpenSwapFile(handle)) {
        TransferStandIn(handle, HalfB(), false);
        CloseSwapFile(handle);
    }
    DeleteSwapFile();
}

void MoveImageOutFirst() {
    static const char PATTERN[] = "KELVORAN image. ";
    for (uint16_t i = 0; i < kernel.standInBytes; ++i) StandIn()[i] = static_cast<uint8_t>(PATTERN[i % 16] ^ (i >> 4));
    RememberImage();
    if (kernel.plan.emsPages > 0) {
        if (!EmsMapFirstPage()) return;
        memcpy(Mem(Linear(EMS_FRAME_SEGMENT, 0)), StandIn(), kernel.standInBytes);
        EmsUnmapFirstPage();
        return;
    }
    KernelDosScope scope;
    uint16_t handle = 0;
    if (!OpenSwapFile(handle)) return;
    TransferStandIn(handle, HalfA(), true);
    CloseSwapFile(handle);
}

}  // namespace sim
