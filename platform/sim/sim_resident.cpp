// The resident kernel on the simulated PC: what stays in memory while the
// program sleeps. It watches the hot key, waits for a moment when DOS and the
// BIOS may be interrupted, and plays the foreground program meanwhile.
#include <string.h>

#include "platform/sim/sim_internal.h"

namespace sim {

namespace {

constexpr uint16_t KERNEL_PARAGRAPHS = 0x0040;  // PSP and the kernel's code
constexpr int REQUEST_TICKS = 18;
constexpr uint8_t KERNEL_VECTORS[] = {0x08, 0x09, 0x10, 0x13, 0x21, 0x28, 0x2F};

enum class WakePoint { Timer, Keyboard, Idle };

struct Kernel {
    bool installed = false;  // in memory and watching
    bool inert = false;      // left in others' chains after a removal without unhooking
    bool awake = false;
    ResidentPlan plan;
    std::array<FarAddress, 256> previous{};
    int dosDepth = 0;
    int videoDepth = 0;
    int diskDepth = 0;
    bool request = false;
    int requestTicks = 0;
    bool wakeNow = false;
    int wakeUps = 0;
    int dropped = 0;
    SimForeground foreground;
    bool foregroundInDos = false;
};

Kernel kernel;

FarAddress KernelEntry(uint8_t vector) {
    return {PSP_SEGMENT, static_cast<uint16_t>(0x0100 + 4 * vector)};
}

bool Watching() { return kernel.installed && !kernel.inert && !kernel.awake; }

uint8_t BothShifts(uint8_t bits) { return (bits & 0x03) ? static_cast<uint8_t>(bits | 0x03) : bits; }

bool ShiftsMatch() {
    uint8_t state = static_cast<uint8_t>(BothShifts(static_cast<uint8_t>(Byte(BDA_SEGMENT, 0x17) & 0x7F)) &
                                         kernel.plan.hotKeyCompared);
    return state == kernel.plan.hotKeyRequired;
}

bool SafeAt(WakePoint point) {
    if (Byte(DOS_SEGMENT, DOS_SDA_OFFSET) != 0) return false;  // critical error in progress
    if (kernel.videoDepth || kernel.diskDepth) return false;
    if (point == WakePoint::Idle) return true;  // DOS only waits for a key
    return Byte(DOS_SEGMENT, DOS_SDA_OFFSET + 1) == 0 && kernel.dosDepth == 0;
}

void TryWake(WakePoint point) {
    if (!kernel.request || !Watching()) return;
    if (!SafeAt(point)) return;
    kernel.request = false;
    kernel.wakeNow = true;
}

void Chain(uint8_t vector, MachineRegisters& frame) { CallAddress(kernel.previous[vector], vector, frame); }

bool OnTimer(MachineRegisters& frame) {
    Chain(0x08, frame);
    if (kernel.request && Watching()) {
        if (--kernel.requestTicks <= 0) {
            kernel.request = false;
            ++kernel.dropped;
        } else {
            TryWake(WakePoint::Timer);
        }
    }
    return false;
}

bool OnKeyboard(MachineRegisters& frame) {
    if (!Watching()) return true;
    uint8_t code = PortIn(0x60);
    if (kernel.plan.hotKeyScan == 0xFF) {
        Chain(0x09, frame);
        if (!(code & 0x80) && ShiftsMatch()) {
            kernel.request = true;
            kernel.requestTicks = REQUEST_TICKS;
            TryWake(WakePoint::Keyboard);
        }
        return false;
    }
    if (code == kernel.plan.hotKeyScan && ShiftsMatch()) {
        PortOut(0x20, 0x20);
        kernel.request = true;
        kernel.requestTicks = REQUEST_TICKS;
        TryWake(WakePoint::Keyboard);
        return false;
    }
    return true;
}

bool Counted(int& depth, uint8_t vector, MachineRegisters& frame) {
    ++depth;
    try {
        Chain(vector, frame);
    } catch (...) {
        --depth;
        throw;
    }
    --depth;
    return false;
}

bool OnDos(MachineRegisters& frame) {
    uint8_t ah = static_cast<uint8_t>(frame.ax >> 8);
    if (ah == 0x00 || ah == 0x31 || ah == 0x4B || ah == 0x4C) return true;
    return Counted(kernel.dosDepth, 0x21, frame);
}

bool OnIdle(MachineRegisters& frame) {
    Chain(0x28, frame);
    TryWake(WakePoint::Idle);
    return false;
}

void Hook() {
    auto install = [](uint8_t vector, SimForeignHandler handler) {
        kernel.previous[vector] = InstallForeignAt(vector, std::move(handler), KernelEntry(vector));
    };
    install(0x08, OnTimer);
    install(0x09, OnKeyboard);
    install(0x10, [](MachineRegisters& f) { return Counted(kernel.videoDepth, 0x10, f); });
    install(0x13, [](MachineRegisters& f) { return Counted(kernel.diskDepth, 0x13, f); });
    install(0x21, OnDos);
    install(0x28, OnIdle);
    install(0x2F, [](MachineRegisters&) { return true; });
}

MachineRegisters DosDirect(uint16_t ax, uint16_t bx = 0, uint16_t es = 0, uint16_t ds = 0, uint16_t dx = 0) {
    MachineRegisters r;
    r.ax = ax;
    r.bx = bx;
    r.es = es;
    r.ds = ds;
    r.dx = dx;
    DosFunction(r);
    return r;
}

// The foreground program runs until the hot key is served.
void PlayForeground() {
    State& s = S();
    kernel.awake = false;
    kernel.wakeNow = false;
    s.interruptsOn = true;
    for (;;) {
        if (kernel.foreground.step) kernel.foreground.step();
        if (kernel.wakeNow) break;
        if (s.script.empty() && s.keyboardBytes.empty() && !kernel.request && !RunIdleHook())
            throw SimProgramEnd{SimEnd::Resident, 0, KERNEL_PARAGRAPHS};
        uint8_t& inDos = *Mem(Linear(DOS_SEGMENT, DOS_SDA_OFFSET + 1));
        if (kernel.foreground.insideDos) ++inDos;
        if (kernel.foreground.inDiskService) ++kernel.diskDepth;
        try {
            RaiseTimerTick();
            if (kernel.foreground.callsIdle && !kernel.wakeNow) {
                MachineRegisters r;
                r.flags = INTERRUPT_FLAG;
                CallVector(0x28, r);
            }
        } catch (...) {
            if (kernel.foreground.insideDos) --inDos;
            if (kernel.foreground.inDiskService) --kernel.diskDepth;
            throw;
        }
        if (kernel.foreground.inDiskService) --kernel.diskDepth;
        if (kernel.wakeNow) {
            // The activation runs inside the interrupted DOS call, as a pop-up does.
            kernel.foregroundInDos = kernel.foreground.insideDos;
            break;
        }
        if (kernel.foreground.insideDos) --inDos;
    }
    kernel.awake = true;
    ++kernel.wakeUps;
}

void LeaveForegroundDos() {
    if (kernel.foregroundInDos) {
        --*Mem(Linear(DOS_SEGMENT, DOS_SDA_OFFSET + 1));
        kernel.foregroundInDos = false;
    }
}

void ReleaseSwapStorage() {
    if (kernel.plan.emsPages) {
        MachineRegisters r;
        r.ax = 0x4500;
        r.dx = kernel.plan.emsHandle;
        EmsFunction(r);
    } else if (kernel.plan.swapFilePath) {
        std::string path = kernel.plan.swapFilePath;
        path.push_back('\0');
        FarAddress name = NearToFar(path.data(), static_cast<uint16_t>(path.size()));
        DosDirect(0x4100, 0, 0, name.segment, name.offset);
    }
}

}  // namespace

void ResetResident() { kernel = Kernel(); }

}  // namespace sim

using namespace sim;

uint16_t ProgramImageParagraphs() {
    uint16_t minimum = ProgramMinimumParagraphs();
    return minimum > KERNEL_PARAGRAPHS ? static_cast<uint16_t>(minimum - KERNEL_PARAGRAPHS) : 0;
}

void MachineSleep(const ResidentPlan& plan) {
    if (!kernel.installed) {
        kernel.installed = true;
        kernel.plan = plan;
        Hook();
        if (plan.ownVectors) {
            for (int v = 0; v < 256; ++v) {
                FarAddress a = ReadVector(static_cast<uint8_t>(v));
                plan.ownVectors[v] = a.offset | (static_cast<uint32_t>(a.segment) << 16);
            }
        }
        // Keep the kernel only, and go back to the shell as DOS does after AH=31h.
        DosDirect(0x4A00, KERNEL_PARAGRAPHS, PSP_SEGMENT);
        DosDirect(0x5000, Word(PSP_SEGMENT, 0x16));
        DosDirect(0x1A00, 0, 0, Word(PSP_SEGMENT, 0x16), 0x0080);
    } else {
        LeaveForegroundDos();
    }
    PlayForeground();
}

int16_t MachineKernelOwnsVectors(const uint32_t* vectors) {
    for (uint8_t v : KERNEL_VECTORS) {
        FarAddress k = KernelEntry(v);
        uint32_t expected = k.offset | (static_cast<uint32_t>(k.segment) << 16);
        if (vectors[v] != expected) return 0;
    }
    return -1;
}

void MachineRemoveResident(int16_t unhook) {
    ReleaseSwapStorage();
    LeaveForegroundDos();
    if (unhook) {
        for (uint8_t v : KERNEL_VECTORS) WriteVector(v, kernel.previous[v]);
        uint16_t environment = Word(PSP_SEGMENT, 0x2C);
        if (environment) DosDirect(0x4900, 0, environment);
        DosDirect(0x4900, 0, PSP_SEGMENT);
        kernel.installed = false;
    } else {
        kernel.inert = true;
    }
    kernel.awake = false;
    throw SimProgramEnd{SimEnd::Removed, 0, 0};
}

void MachineSaveCoprocessor(uint8_t* area) { memset(area, 0, COPROCESSOR_STATE_BYTES); }
void MachineRestoreCoprocessor(const uint8_t* area) {}

void SimSetForeground(const SimForeground& foreground) { kernel.foreground = foreground; }
bool SimIsResident() { return kernel.installed && !kernel.inert; }
int SimWakeUps() { return kernel.wakeUps; }
int SimDroppedWakeUps() { return kernel.dropped; }
uint16_t SimKernelParagraphs() { return KERNEL_PARAGRAPHS; }
