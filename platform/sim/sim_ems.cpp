// The expanded-memory manager of the simulated PC (int 67h, LIM 4.0 subset):
// 16 KB logical pages mapped into the four physical pages at E000h by copying.
#include <string.h>

#include "platform/sim/sim_ems.h"
#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_memory.h"

namespace sim {

Ems ems;

namespace {



uint16_t FreePages() {
    uint32_t used = 0;
    for (const EmsHandle& h : ems.handles)
        if (h.used) used += static_cast<uint32_t>(h.pages.size());
    return static_cast<uint16_t>(ems.totalPages - used);
}

uint8_t* FramePage(int physical) {
    return Mem(Linear(EMS_FRAME_SEGMENT, 0) + static_cast<uint32_t>(physical) * EMS_PAGE_BYTES);
}

void SaveFramePage(int physical) {
    EmsMapping& m = ems.frame[physical];
    if (m.handle < 0) return;
    EmsHandle& h = ems.handles[m.handle];
    if (h.used && m.page < static_cast<int>(h.pages.size())) memcpy(h.pages[m.page].data(), FramePage(physical), EMS_PAGE_BYTES);
}

void SetAh(MachineRegisters& regs, uint8_t status) {
    regs.ax = static_cast<uint16_t>((status << 8) | (regs.ax & 0xFF));
}

void WriteDriverName(bool present) {
    const char* name = present ? "EMMXXXX0" : "\0\0\0\0\0\0\0\0";
    for (int i = 0; i < 8; ++i) SetByte(EMS_SEGMENT, static_cast<uint16_t>(0x0A + i), static_cast<uint8_t>(name[i]));
}

}  // namespace

void ResetEms() {
    ems.handles.clear();
    ems.handles.resize(1);
    ems.handles[0].used = true;  // handle 0: the system's, no pages
    for (EmsMapping& m : ems.frame) m = EmsMapping();
    WriteDriverName(ems.present);
}

void EmsFunction(MachineRegisters& regs) {
    uint8_t ah = static_cast<uint8_t>(regs.ax >> 8);
    uint8_t al = static_cast<uint8_t>(regs.ax);
    switch (ah) {
    case EMS_STATUS: SetAh(regs, 0); return;
    case EMS_PAGE_FRAME: regs.bx = EMS_FRAME_SEGMENT; SetAh(regs, 0); return;
    case EMS_PAGE_COUNTS: regs.bx = FreePages(); regs.dx = ems.totalPages; SetAh(regs, 0); return;
    case EMS_ALLOCATE_PAGES: {
        if (regs.bx == 0) return SetAh(regs, 0x89);
        if (regs.bx > ems.totalPages) return SetAh(regs, 0x87);
        if (regs.bx > FreePages()) return SetAh(regs, 0x88);
        size_t index = 1;
        while (index < ems.handles.size() && ems.handles[index].used) ++index;
        if (index == ems.handles.size()) ems.handles.emplace_back();
        if (index > 254) return SetAh(regs, 0x85);
        ems.handles[index].used = true;
        ems.handles[index].pages.assign(regs.bx, std::vector<uint8_t>(EMS_PAGE_BYTES, 0));
        regs.dx = static_cast<uint16_t>(index);
        SetAh(regs, 0);
        return;
    }
    case EMS_MAP_PAGE: {
        if (regs.dx >= ems.handles.size() || !ems.handles[regs.dx].used) return SetAh(regs, 0x83);
        if (al > 3) return SetAh(regs, 0x8B);
        EmsHandle& h = ems.handles[regs.dx];
        if (regs.bx != 0xFFFF && regs.bx >= h.pages.size()) return SetAh(regs, 0x8A);
        SaveFramePage(al);
        if (regs.bx == 0xFFFF) {
            ems.frame[al] = EmsMapping();
        } else {
            ems.frame[al] = EmsMapping{regs.dx, regs.bx};
            memcpy(FramePage(al), h.pages[regs.bx].data(), EMS_PAGE_BYTES);
        }
        SetAh(regs, 0);
        return;
    }
    case EMS_FREE_PAGES: {
        if (regs.dx == 0 || regs.dx >= ems.handles.size() || !ems.handles[regs.dx].used) return SetAh(regs, 0x83);
        for (EmsMapping& m : ems.frame)
            if (m.handle == regs.dx) m = EmsMapping();
        ems.handles[regs.dx] = EmsHandle();
        SetAh(regs, 0);
        return;
    }
    case EMS_VERSION: regs.ax = 0x0040; return;
    case EMS_HANDLE_COUNT: {
        uint16_t n = 0;
        for (const EmsHandle& h : ems.handles) n += h.used ? 1 : 0;
        regs.bx = n;
        SetAh(regs, 0);
        return;
    }
    case EMS_HANDLE_PAGES:
        if (regs.dx >= ems.handles.size() || !ems.handles[regs.dx].used) return SetAh(regs, 0x83);
        regs.bx = static_cast<uint16_t>(ems.handles[regs.dx].pages.size());
        SetAh(regs, 0);
        return;
    default: SetAh(regs, 0x84); return;
    }
}

}  // namespace sim

using namespace sim;

void SimSetEms(bool present, uint16_t freePages) {
    ems.present = present;
    uint32_t used = 0;
    for (const EmsHandle& h : ems.handles)
        if (h.used) used += static_cast<uint32_t>(h.pages.size());
    ems.totalPages = static_cast<uint16_t>(used + freePages);
    WriteDriverName(present);
    WriteVector(EXPANDED_MEMORY_SERVICE, OriginalEntry(EXPANDED_MEMORY_SERVICE));
}

uint16_t SimEmsFreePages() { return ems.present ? FreePages() : 0; }

int SimEmsHandlesInUse() {
    int n = 0;
    for (size_t i = 1; i < ems.handles.size(); ++i) n += ems.handles[i].used ? 1 : 0;
    return n;
}
