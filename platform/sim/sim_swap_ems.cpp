// The expanded memory that holds the simulated kernel's image.
#include "platform/sim/sim_swap_ems.h"

#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_resident_kernel.h"
#include "platform/sim/sim_memory.h"

namespace sim {

bool EmsMapFirstPage() {
    MachineRegisters regs;
    regs.ax = EMS_MAP_PAGE << 8;
    regs.bx = 0;
    regs.dx = kernel.plan.emsHandle;
    CallVector(EXPANDED_MEMORY_SERVICE, regs);
    return (regs.ax & 0xFF00) == 0;
}

void EmsUnmapFirstPage() {
    MachineRegisters regs;
    regs.ax = EMS_MAP_PAGE << 8;
    // Logical page FFFFh asks the driver to unmap the physical page.
    regs.bx = 0xFFFF;
    regs.dx = kernel.plan.emsHandle;
    CallVector(EXPANDED_MEMORY_SERVICE, regs);
}

bool EmsExchange() {
    if (!EmsMapFirstPage()) return false;
    uint8_t* frame = Mem(Linear(EMS_FRAME_SEGMENT, 0));
    uint8_t* region = StandIn();
    // A second exchange undoes the first, which BringImageIn needs when the wrong bytes came in.
    for (uint16_t i = 0; i < kernel.standInBytes; ++i) {
        uint8_t b = frame[i];
        frame[i] = region[i];
        region[i] = b;
    }
    EmsUnmapFirstPage();
    return true;
}

}  // namespace sim
