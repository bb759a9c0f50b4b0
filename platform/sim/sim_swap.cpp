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
#include "platform/sim/sim_resident_kernel.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_swap_ems.h"
#include "platform/sim/sim_swap_file.h"

namespace sim {

namespace {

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

void ReleaseSwapStorage() {
    if (kernel.plan.emsPages > 0) {
        EmsExchange();
        MachineRegisters regs;
        regs.ax = EMS_FREE_PAGES << 8;
        regs.dx = kernel.plan.emsHandle;
        CallVector(EXPANDED_MEMORY_SERVICE, regs);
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
