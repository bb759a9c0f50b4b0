// The swap file of the simulated PC's resident kernel.
#include "platform/sim/sim_swap_file.h"

#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_resident_kernel.h"
#include "platform/sim/sim_memory.h"

namespace sim {

KernelDosScope::KernelDosScope() {
    MachineRegisters regs;
    regs.ax = DOS_GET_PROCESS << 8;
    KernelDos(regs);
    process = regs.bx;
    regs = MachineRegisters();
    regs.ax = DOS_SET_PROCESS << 8;
    regs.bx = PSP_SEGMENT;
    KernelDos(regs);
    criticalHandler = ReadVector(DOS_CRITICAL_ERROR_INTERRUPT);
    WriteVector(DOS_CRITICAL_ERROR_INTERRUPT, kernel.failStub);
}

KernelDosScope::~KernelDosScope() {
    WriteVector(DOS_CRITICAL_ERROR_INTERRUPT, criticalHandler);
    MachineRegisters regs;
    regs.ax = DOS_SET_PROCESS << 8;
    regs.bx = process;
    KernelDos(regs);
}

bool OpenSwapFile(uint16_t& handle, uint16_t& error) {
    MachineRegisters regs;
    regs.ax = DOS_OPEN_FILE << 8 | DOS_OPEN_READ_WRITE;
    // The extra byte is the terminating zero that DOS needs at the end of a path.
    FarAddress path = NearToFar(kernel.swapPath.c_str(), static_cast<uint16_t>(kernel.swapPath.size() + 1));
    regs.ds = path.segment;
    regs.dx = path.offset;
    // Without a failure this is no error code, so callers read it after a false result.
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
    regs.ax = DOS_CLOSE_FILE << 8;
    regs.bx = handle;
    KernelDos(regs);
}

// Origin 2 with distance 0 moves to the end, so `position` is then the file's size; BringImageIn
// checks the length this way.
bool SeekSwapFile(uint16_t handle, uint8_t origin, uint32_t distance, uint32_t& position) {
    MachineRegisters regs;
    regs.ax = static_cast<uint16_t>(DOS_SEEK_FILE << 8 | origin);
    regs.bx = handle;
    regs.cx = static_cast<uint16_t>(distance >> 16);
    regs.dx = static_cast<uint16_t>(distance);
    if (KernelDos(regs)) return false;
    position = (static_cast<uint32_t>(regs.dx) << 16) | regs.ax;
    return true;
}

bool TransferStandIn(uint16_t handle, uint32_t offset, bool toFile) {
    // A write of no bytes would cut the file short.
    if (kernel.standInBytes == 0) return true;
    uint32_t position = 0;
    if (!SeekSwapFile(handle, 0, offset, position)) return false;
    MachineRegisters regs;
    regs.ax = (toFile ? DOS_WRITE_FILE : DOS_READ_FILE) << 8;
    regs.bx = handle;
    regs.cx = kernel.standInBytes;
    regs.ds = IMAGE_SEGMENT;
    regs.dx = 0;
    if (KernelDos(regs)) return false;
    // DOS reports a short read or a full disk as success with fewer bytes in AX, so the count has
    // to be compared too.
    return regs.ax == kernel.standInBytes;
}

uint32_t HalfA() { return 0; }
uint32_t HalfB() { return ImageBytes(); }

void DeleteSwapFile() {
    FarAddress path = NearToFar(kernel.swapPath.c_str(), static_cast<uint16_t>(kernel.swapPath.size() + 1));
    MachineRegisters regs;
    regs.ax = DOS_FILE_ATTRIBUTES << 8 | DOS_SET_ATTRIBUTES;
    regs.ds = path.segment;
    regs.dx = path.offset;
    // The result is ignored: the deletion is tried even when the attributes could not be changed.
    KernelDos(regs);
    regs.ax = DOS_DELETE_FILE << 8;
    regs.ds = path.segment;
    regs.dx = path.offset;
    KernelDos(regs);
}

}  // namespace sim
