// The resident kernel's hooks on the simulated PC: the hot key, the safe
// moment, the wake-up, the removal on request.
#include "platform/sim/sim_resident_kernel.h"

#include <string.h>

#include "platform/sim/sim_foreground.h"
#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_swap.h"
#include "platform/sim/sim_swap_file.h"
#include "platform/sim/sim_timer.h"

namespace sim {

Kernel kernel;

uint32_t VectorWord(FarAddress a) { return (static_cast<uint32_t>(a.segment) << 16) | a.offset; }

namespace {

constexpr int REQUEST_LIFETIME_TICKS = 18;

uint16_t Carry(const MachineRegisters& regs) { return static_cast<uint16_t>(regs.flags & CARRY_FLAG); }

}  // namespace

uint16_t KernelDos(MachineRegisters& regs) {
    CallVector(DOS_INTERRUPT, regs);
    return Carry(regs);
}

uint32_t ImageBytes() { return static_cast<uint32_t>(kernel.imageParagraphs) * 16u; }

uint8_t* StandIn() { return Mem(Linear(IMAGE_SEGMENT, 0)); }

bool Watching() { return kernel.installed && !kernel.removed; }

void GiveKernelVectorsBack() {
    for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i) WriteVector(KERNEL_VECTORS[i], kernel.previous[i]);
    MachineRegisters regs;
    regs.ax = DOS_FREE_MEMORY << 8;
    regs.es = PSP_SEGMENT;
    KernelDos(regs);
}

// Read before the kernel's first DOS call: a file call that succeeds clears
// it on some DOSes. Given back after its last one, from a DOS parameter list
// in the kernel's paragraphs (AX, BX, CX, DX, SI, DI, DS, ES).
constexpr FarAddress ERROR_LIST = {PSP_SEGMENT, 0x0300};

void GiveErrorBack() {
    MachineRegisters regs;
    regs.ax = DOS_SERVER_FUNCTIONS << 8 | DOS_SERVER_SET_ERROR;
    regs.ds = ERROR_LIST.segment;
    regs.dx = ERROR_LIST.offset;
    KernelDos(regs);
}

// The driver calls the interrupted program's mouse event handler, which lies
// in the memory the image takes: from before the exchange in to after the
// exchange out the driver has none, and then gets it back.
void SwapMouseHandler() {
    if (ReadVector(MOUSE_SERVICE).segment == 0) return;
    MachineRegisters regs{.ax = MOUSE_EXCHANGE_HANDLER, .cx = kernel.mouseMask, .dx = kernel.mouseHandler.offset,
                          .es = kernel.mouseHandler.segment};
    CallVector(MOUSE_SERVICE, regs);
    kernel.mouseMask = regs.cx;
    kernel.mouseHandler = {regs.es, regs.dx};
}

namespace {

bool SafeToWake(bool idle) {
    if (kernel.awake) return false;
    uint8_t dosBusy = Byte(kernel.inDos.segment, kernel.inDos.offset);
    // At the idle call DOS (and our count of it) is inside the one call that
    // waits for a key.
    int allowed = idle ? 1 : 0;
    if (kernel.dosCalls > allowed || dosBusy > allowed) return false;
    if (Byte(kernel.criticalError.segment, kernel.criticalError.offset) != 0) return false;
    if (kernel.videoCalls != 0 || kernel.diskCalls != 0) return false;
    return Byte(PRINT_SCREEN_SEGMENT, 0) != 1;
}

// The speaker on at timer 2's divisor, and off.
void StartTone(uint16_t divisor) {
    PortOut(PIT_COMMAND, PIT_CHANNEL_2_SQUARE_WAVE);
    PortOut(PIT_CHANNEL_2, static_cast<uint8_t>(divisor & 0xFF));
    PortOut(PIT_CHANNEL_2, static_cast<uint8_t>(divisor >> 8));
    PortOut(SYSTEM_CONTROL, static_cast<uint8_t>(PortIn(SYSTEM_CONTROL) | SPEAKER_ON));
}

void StopTone() { PortOut(SYSTEM_CONTROL, static_cast<uint8_t>(PortIn(SYSTEM_CONTROL) & ~SPEAKER_ON)); }

bool KernelOwnsLiveVectors() {
    for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i) {
        if (VectorWord(ReadVector(KERNEL_VECTORS[i])) != VectorWord(kernel.handlers[i])) return false;
    }
    return true;
}

// The swap file is gone or spoilt: the image is lost. A high tone says so;
// what is left of the file goes, and the kernel removes itself (vectors and
// memory given back while the vectors are still its own, else an inert link).
void RemoveSpoilt() {
    StartTone(KERNEL_SPOILED_TONE_DIVISOR);
    StopTone();
    {
        KernelDosScope scope;
        DeleteSwapFile();
    }
    kernel.removed = true;
    if (KernelOwnsLiveVectors()) GiveKernelVectorsBack();
}

void KeepInterruptedError() {
    MachineRegisters regs;
    regs.ax = DOS_EXTENDED_ERROR << 8;
    KernelDos(regs);
    const uint16_t words[8] = {regs.ax, regs.bx, regs.cx, 0, 0, regs.di, 0, regs.es};
    for (uint16_t i = 0; i < 8; ++i) SetWord(ERROR_LIST.segment, static_cast<uint16_t>(ERROR_LIST.offset + 2 * i), words[i]);
}

// A lapse or a refusal says so with a short low tone.

void StartLapseTone() {
    StartTone(KERNEL_LAPSE_TONE_DIVISOR);
    kernel.toneTicks = KERNEL_LAPSE_TONE_TICKS;
}

// 80-column text (modes 2, 3, 7) of at least 25 rows; 0 at 0040:0084 is a
// BIOS that keeps no row count.
bool ScreenTakesPopUp() {
    uint8_t mode = Byte(BIOS_DATA_SEGMENT, BDA_VIDEO_MODE);
    uint8_t rowsMinusOne = Byte(BIOS_DATA_SEGMENT, BDA_ROWS_MINUS_ONE);
    if (Word(BIOS_DATA_SEGMENT, BDA_COLUMNS) != 80) return false;
    if (rowsMinusOne != 0 && rowsMinusOne < 24) return false;
    return mode == 2 || mode == 3 || mode == 7;
}

void Wake() {
    kernel.request = 0;
    // Refused before anything is exchanged: the screen stays as it is.
    if (!ScreenTakesPopUp()) {
        StartLapseTone();
        return;
    }
    kernel.awake = true;
    SaveInterruptedProcessor();
    processor.interruptsOn = false;
    KeepInterruptedError();
    SwapMouseHandler();
    if (!BringImageIn()) {
        SwapMouseHandler();
        if (kernel.swapFileSpoilt) RemoveSpoilt();
        GiveErrorBack();
        kernel.awake = false;
        RestoreInterruptedProcessor();
        return;
    }
    ++kernel.wakes;
    EnterProgramProcessor();
    SwitchToProgram(Note::Wake);
}

void ServeRequest(bool idle) {
    if (Watching() && kernel.request > 0 && SafeToWake(idle)) Wake();
}

// What the kernel's hook of `vector` chains to.
void Chain(uint8_t vector, MachineRegisters& frame) {
    int index = 0;
    while (KERNEL_VECTORS[index] != vector) ++index;
    CallAddress(kernel.previous[index], vector, frame);
}

// Runs the chained handler with `counter` raised, as a busy marker.
void ChainCounted(uint8_t vector, MachineRegisters& frame, int& counter) {
    ++counter;
    try {
        Chain(vector, frame);
    } catch (...) {
        --counter;
        throw;
    }
    --counter;
}

// The request lives for 18 ticks: each one serves it if it can, else
// shortens its life.
bool OnTimer(MachineRegisters& frame) {
    Chain(TIMER_INTERRUPT, frame);
    if (kernel.toneTicks > 0 && --kernel.toneTicks == 0) StopTone();
    if (Watching() && !kernel.awake && kernel.request > 0) {
        if (SafeToWake(false)) {
            Wake();
        } else if (--kernel.request == 0) {
            ++kernel.dropped;
            StartLapseTone();
        }
    }
    return false;
}

void RaiseRequest() {
    kernel.request = KERNEL_REQUEST_TICKS;
    ServeRequest(false);
}

bool OnKeyboard(MachineRegisters& frame) {
    if (!Watching() || kernel.awake) return true;
    uint8_t code = PortIn(KEYBOARD_DATA);
    bool make = code != 0xE0 && code != 0xE1 && (code & KEY_RELEASED) == 0;
    if (kernel.plan.hotKeyScan == HOT_KEY_SHIFTS_ALONE) {
        // A combination of shift keys alone: the BIOS must see every one of
        // them, and the flags it keeps then tell.
        Chain(KEYBOARD_INTERRUPT, frame);
        if (make && HotKeyFires(kernel.plan, Byte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS), code)) {
            RaiseRequest();
        } else {
            ServeRequest(false);
        }
        return false;
    }
    if (make && HotKeyFires(kernel.plan, Byte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS), code)) {
        uint8_t control = PortIn(SYSTEM_CONTROL);
        PortOut(SYSTEM_CONTROL, static_cast<uint8_t>(control | KEYBOARD_ACKNOWLEDGE));
        PortOut(SYSTEM_CONTROL, control);
        PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT);
        RaiseRequest();
        return false;
    }
    Chain(KEYBOARD_INTERRUPT, frame);
    ServeRequest(false);
    return false;
}

bool OnVideo(MachineRegisters& frame) {
    ChainCounted(VIDEO_SERVICE, frame, kernel.videoCalls);
    return false;
}

bool OnDisk(MachineRegisters& frame) {
    ChainCounted(DISK_SERVICE, frame, kernel.diskCalls);
    return false;
}

bool ConsoleInputFunction(uint8_t function) {
    return function == DOS_READ_KEY_ECHOED || function == DOS_DIRECT_CONSOLE || function == DOS_READ_KEY_RAW ||
           function == DOS_READ_KEY || function == DOS_READ_LINE;
}

// A call that would wait in DOS for a key at the console (AH=01h, 07h, 08h,
// 0Ah, 3Fh from the console): DOSBox calls no INT 28h then.
bool WaitsAtTheConsole(const MachineRegisters& frame) {
    uint8_t function = static_cast<uint8_t>(frame.ax >> 8);
    uint16_t handle = 0;
    if (function == DOS_READ_FILE) {
        handle = frame.bx;
    } else if (!ConsoleInputFunction(function) || function == DOS_DIRECT_CONSOLE) {
        return false;
    }
    MachineRegisters ioctl;
    ioctl.ax = DOS_DEVICE_CONTROL << 8 | DOS_DEVICE_INFORMATION;
    ioctl.bx = handle;
    Chain(DOS_INTERRUPT, ioctl);
    return !(ioctl.flags & CARRY_FLAG) && (ioctl.dx & (DEVICE_IS_DEVICE | DEVICE_CONSOLE_INPUT)) == (DEVICE_IS_DEVICE | DEVICE_CONSOLE_INPUT);
}

// Held back until a key is there, calling INT 28h as DOS does (a request is
// served there) and giving up the time slice.
void IdleUntilKey() {
    EnableInterrupts();
    for (;;) {
        MachineRegisters status;
        status.ax = KEYBOARD_PEEK << 8;
        status.flags = INTERRUPT_FLAG;
        CallVector(KEYBOARD_SERVICE, status);
        if (!(status.flags & ZERO_FLAG)) return;
        MachineRegisters idle;
        idle.ax = DOS_IDLE_INTERRUPT << 8;
        idle.flags = INTERRUPT_FLAG;
        CallVector(DOS_IDLE_INTERRUPT, idle);
        MachineRegisters slice;
        slice.ax = MULTIPLEX_RELEASE_TIME;
        slice.flags = INTERRUPT_FLAG;
        CallVector(MULTIPLEX_SERVICE, slice);
    }
}

bool OnDos(MachineRegisters& frame) {
    uint8_t function = static_cast<uint8_t>(frame.ax >> 8);
    if (function == DOS_TERMINATE || function == DOS_KEEP_PROGRAM || function == DOS_EXECUTE || function == DOS_END_PROGRAM) return true;
    if (Watching() && !kernel.awake) {
        uint8_t after = static_cast<uint8_t>(frame.ax);
        if (function == DOS_FLUSH_AND_READ && ConsoleInputFunction(after)) {
            // Flush, then the read as a call of its own.
            MachineRegisters flush;
            flush.ax = DOS_FLUSH_AND_READ << 8;
            Chain(DOS_INTERRUPT, flush);
            frame.ax = static_cast<uint16_t>((after << 8) | after);
        }
        if (WaitsAtTheConsole(frame)) {
            IdleUntilKey();
            kernel.consoleWait = true;
        }
    }
    ChainCounted(DOS_INTERRUPT, frame, kernel.dosCalls);
    if (!kernel.awake) kernel.consoleWait = false;
    // Long DOS work leaves the timer few moments outside DOS: the end of
    // each call is one.
    ServeRequest(false);
    return false;
}

bool OnIdle(MachineRegisters& frame) {
    Chain(DOS_IDLE_INTERRUPT, frame);
    ServeRequest(true);
    return false;
}

// Asleep, asked by another program (KELVORAN /U): the storage goes (the
// image with it) and the kernel removes itself, unless a later program hooked
// one of its vectors.
uint8_t RemoveOnRequest() {
    if (kernel.awake || !KernelOwnsLiveVectors()) return AMIS_UNINSTALL_FAILED;
    kernel.removed = true;
    if (kernel.plan.emsPages > 0) {
        MachineRegisters regs;
        regs.ax = EMS_FREE_PAGES << 8;
        regs.dx = kernel.plan.emsHandle;
        CallVector(EXPANDED_MEMORY_SERVICE, regs);
    } else {
        KernelDosScope scope;
        DeleteSwapFile();
    }
    GiveKernelVectorsBack();
    return AMIS_YES;
}

// What the kernel's INT 2Dh answers point at, in its paragraphs: the
// signature with its description, the hot-key list, the hooked interrupts.
constexpr FarAddress AMIS_SIGNATURE_AT = {PSP_SEGMENT, 0x0380};
constexpr FarAddress AMIS_HOT_KEYS_LIST_AT = {PSP_SEGMENT, 0x03B0};
constexpr FarAddress AMIS_HOOK_LIST_AT = {PSP_SEGMENT, 0x03C0};

bool OnAmis(MachineRegisters& frame) {
    if (!Watching() || (frame.ax >> 8) != kernel.plan.amisNumber) return true;
    uint8_t function = static_cast<uint8_t>(frame.ax);
    uint8_t answer = 0;
    if (function == AMIS_INSTALLATION_CHECK) {
        static const char SIGNATURE[] = KERNEL_AMIS_SIGNATURE KERNEL_AMIS_DESCRIPTION;
        memcpy(Mem(Linear(AMIS_SIGNATURE_AT.segment, AMIS_SIGNATURE_AT.offset)), SIGNATURE, sizeof SIGNATURE);
        frame.cx = KERNEL_AMIS_VERSION;
        frame.dx = AMIS_SIGNATURE_AT.segment;
        frame.di = AMIS_SIGNATURE_AT.offset;
        answer = AMIS_YES;
    } else if (function == AMIS_UNINSTALL) {
        answer = RemoveOnRequest();
    } else if (function == AMIS_HOOKED_INTERRUPTS) {
        uint8_t* list = Mem(Linear(AMIS_HOOK_LIST_AT.segment, AMIS_HOOK_LIST_AT.offset));
        for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i, list += 3) {
            list[0] = KERNEL_VECTORS[i];
            list[1] = static_cast<uint8_t>(kernel.handlers[i].offset);
            list[2] = static_cast<uint8_t>(kernel.handlers[i].offset >> 8);
        }
        frame.dx = AMIS_HOOK_LIST_AT.segment;
        frame.bx = AMIS_HOOK_LIST_AT.offset;
        answer = AMIS_HOOKED_INTERRUPTS;
    } else if (function == AMIS_HOT_KEYS) {
        const ResidentPlan& plan = kernel.plan;
        const uint8_t list[] = {AMIS_CHECKS_BEFORE_CHAINING, 1, AmisScanCode(plan),
                                static_cast<uint8_t>(plan.amisRequired), static_cast<uint8_t>(plan.amisRequired >> 8),
                                static_cast<uint8_t>(plan.amisDisallowed), static_cast<uint8_t>(plan.amisDisallowed >> 8), 0};
        memcpy(Mem(Linear(AMIS_HOT_KEYS_LIST_AT.segment, AMIS_HOT_KEYS_LIST_AT.offset)), list, sizeof list);
        frame.dx = AMIS_HOT_KEYS_LIST_AT.segment;
        frame.bx = AMIS_HOT_KEYS_LIST_AT.offset;
        answer = AMIS_YES;
    }
    frame.ax = static_cast<uint16_t>((frame.ax & 0xFF00) | answer);
    return false;
}

// The rest of a line read waits inside DOS, which reads the keys through
// INT 16h: each wait there is held back the same way.
bool OnKeyboardService(MachineRegisters& frame) {
    uint8_t function = static_cast<uint8_t>(frame.ax >> 8);
    if (kernel.consoleWait && !kernel.awake && (function == KEYBOARD_READ || function == KEYBOARD_READ_ENHANCED)) IdleUntilKey();
    return true;
}
}  // namespace

const SimForeignHandler KERNEL_HANDLERS[KERNEL_VECTOR_COUNT] = {
    OnTimer, OnKeyboard, OnVideo, OnDisk, OnKeyboardService, OnDos, OnIdle, OnAmis};

FarAddress KernelEntry(uint8_t vector) { return {PSP_SEGMENT, static_cast<uint16_t>(0x0100 + 4 * vector)}; }

FarAddress InstallFailStub() {
    FarAddress stub = KernelEntry(DOS_CRITICAL_ERROR_INTERRUPT);
    FarAddress before = InstallForeignAt(DOS_CRITICAL_ERROR_INTERRUPT, [](MachineRegisters& frame) {
        frame.ax = static_cast<uint16_t>((frame.ax & 0xFF00) | 0x03);  // Fail
        return false;
    }, stub);
    WriteVector(DOS_CRITICAL_ERROR_INTERRUPT, before);
    return stub;
}

}  // namespace sim
