// The resident kernel of the simulated PC and the world it sleeps in.
//
// The kernel keeps the contract of the real one: at the first sleep it hooks
// the vectors of platform/resident_vectors.h, moves the image out and keeps only the
// PSP and itself in DOS memory; its keyboard hook takes the hot key and raises
// an 18-tick request that the timer, keyboard and idle hooks serve at the
// first safe moment by exchanging the image with the interrupted program's
// memory and returning into MachineSleep.
//
// The program's variables are host objects and need no swapping; what is
// exchanged is a stand-in for the image in simulated memory (a pattern of
// ours), so that the swap storage really carries the image, the interrupted
// program gets its memory back, and a swap file deleted or damaged while the
// program slept is noticed at the wake-up.
//
// The interrupted program runs on a stack of its own (a ucontext): a wake-up
// inside one of its interrupts switches to the program's stack, and the next
// sleep switches back into that interrupt, so the interrupted program may be
// anywhere (inside DOS, waiting for a key) when the hot key fires.
#include "platform/sim/sim_resident.h"

#include <string.h>
#include <ucontext.h>

#include <exception>
#include <memory>
#include <string>

#include "platform/resident_vectors.h"
#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_ems.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_mouse.h"
#include "platform/sim/sim_timer.h"
#include "platform/sim/sim_video.h"

namespace sim {

namespace {

constexpr uint16_t KERNEL_PARAGRAPHS = 0x40;  // the PSP and the kernel
constexpr int REQUEST_LIFETIME_TICKS = 18;
constexpr uint16_t PRINT_SCREEN_STATUS_SEGMENT = 0x0050;
// The stand-in starts one paragraph after the kernel: DOS keeps the memory
// control block of the freed rest there.
constexpr uint16_t IMAGE_SEGMENT = PSP_SEGMENT + KERNEL_PARAGRAPHS + 1;
constexpr uint32_t STAND_IN_LIMIT_BYTES = 16384;  // one expanded-memory page
constexpr size_t FOREGROUND_STACK_BYTES = 4u << 20;

#define KERNEL_VECTOR_NUMBER(n) 0x##n,
constexpr uint8_t KERNEL_VECTORS[KERNEL_VECTOR_COUNT] = {KERNEL_VECTOR_LIST(KERNEL_VECTOR_NUMBER)};

// Thrown into the interrupted program's stack to unwind it when the PC is
// reset while it is suspended inside an interrupt.
struct ForegroundUnwind {};

enum class Note { None, Wake, End, Failure };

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

struct World {
    SimForeground foreground;
    bool alive = false;
    bool unwind = false;
    Note note = Note::None;
    std::exception_ptr failure;
    ucontext_t programContext;
    ucontext_t foregroundContext;
    std::unique_ptr<char[]> stack;
};

Kernel kernel;
World world;

uint32_t VectorWord(FarAddress a) { return (static_cast<uint32_t>(a.segment) << 16) | a.offset; }

uint16_t Carry(const MachineRegisters& regs) { return static_cast<uint16_t>(regs.flags & CARRY_FLAG); }

uint16_t KernelDos(MachineRegisters& regs) {
    CallVector(0x21, regs);
    return Carry(regs);
}

uint32_t ImageBytes() { return static_cast<uint32_t>(kernel.imageParagraphs) * 16u; }

uint8_t* StandIn() { return Mem(Linear(IMAGE_SEGMENT, 0)); }

// ----- switching between the program and the interrupted program

void ForegroundLoop();

void ForegroundEntry() {
    try {
        ForegroundLoop();
        world.note = Note::End;
    } catch (const ForegroundUnwind&) {
        world.note = Note::None;
    } catch (...) {
        world.failure = std::current_exception();
        world.note = Note::Failure;
    }
    world.alive = false;
    swapcontext(&world.foregroundContext, &world.programContext);
}

void StartForeground() {
    world.stack.reset(new char[FOREGROUND_STACK_BYTES]);
    getcontext(&world.foregroundContext);
    world.foregroundContext.uc_stack.ss_sp = world.stack.get();
    world.foregroundContext.uc_stack.ss_size = FOREGROUND_STACK_BYTES;
    world.foregroundContext.uc_link = &world.programContext;
    makecontext(&world.foregroundContext, ForegroundEntry, 0);
    world.alive = true;
    world.unwind = false;
}

// From the interrupted program to the program (a wake-up) or to the end of
// the run; comes back when the program sleeps again.
void SwitchToProgram(Note note) {
    world.note = note;
    swapcontext(&world.foregroundContext, &world.programContext);
    if (world.unwind) throw ForegroundUnwind();
}

[[noreturn]] void EndRun() {
    if (kernel.removed) throw SimProgramEnd{SimEnd::Removed, 0, 0};
    throw SimProgramEnd{SimEnd::Resident, 0, KERNEL_PARAGRAPHS};
}

// From the program to the interrupted program; returns at the next wake-up,
// or ends the run when the interrupted program has nothing left to do.
void RunInterruptedProgram() {
    if (!world.alive) EndRun();
    world.note = Note::None;
    swapcontext(&world.programContext, &world.foregroundContext);
    if (world.note == Note::Wake) return;
    if (world.note == Note::Failure) {
        std::exception_ptr failure = world.failure;
        world.failure = nullptr;
        std::rethrow_exception(failure);
    }
    EndRun();
}

// ----- the interrupted program's processor state around an activation

void SaveInterruptedProcessor() {
    State& s = S();
    kernel.savedInterruptsOn = s.interruptsOn;
    kernel.savedTimerInService = s.timerInService;
    kernel.savedKeyboardInService = s.keyboardInService;
}

// The kernel ends the interrupt it woke in (EOI) and enables interrupts.
void EnterProgramProcessor() {
    State& s = S();
    s.timerInService = false;
    s.keyboardInService = false;
    s.interruptsOn = true;
}

void RestoreInterruptedProcessor() {
    State& s = S();
    s.interruptsOn = kernel.savedInterruptsOn;
    s.timerInService = kernel.savedTimerInService;
    s.keyboardInService = kernel.savedKeyboardInService;
}

// ----- the swap storage

// The kernel's DOS calls run as our process, with critical errors failed.
struct KernelDosScope {
    uint16_t process = 0;
    FarAddress criticalHandler;
    KernelDosScope() {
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
    ~KernelDosScope() {
        WriteVector(0x24, criticalHandler);
        MachineRegisters regs;
        regs.ax = 0x5000;
        regs.bx = process;
        KernelDos(regs);
    }
};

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

// The wake-up's half of the exchange. False when the swap file is gone, short
// or damaged: nothing is changed and the program stays asleep.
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

// Attributes cleared first: a hidden file resists deletion on some DOSes.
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

// At the removal only the interrupted program's bytes come back; then the
// storage is given up.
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

// The image goes out for the first time: half A (or the pages) gets it.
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

// ----- the hooks

bool Watching() { return kernel.installed && !kernel.removed; }

bool SafeToWake(bool idle) {
    if (kernel.awake) return false;
    uint8_t dosBusy = Byte(kernel.inDos.segment, kernel.inDos.offset);
    // At the idle call DOS (and our count of it) is inside the one call that
    // waits for a key.
    int allowed = idle ? 1 : 0;
    if (kernel.dosCalls > allowed || dosBusy > allowed) return false;
    if (Byte(kernel.criticalError.segment, kernel.criticalError.offset) != 0) return false;
    if (kernel.videoCalls != 0 || kernel.diskCalls != 0) return false;
    return Byte(PRINT_SCREEN_STATUS_SEGMENT, 0) != 1;
}

// The speaker on at timer 2's divisor, and off.
void StartTone(uint16_t divisor) {
    PortOut(0x43, 0xB6);
    PortOut(0x42, static_cast<uint8_t>(divisor & 0xFF));
    PortOut(0x42, static_cast<uint8_t>(divisor >> 8));
    PortOut(0x61, static_cast<uint8_t>(PortIn(0x61) | 0x03));
}

void StopTone() { PortOut(0x61, static_cast<uint8_t>(PortIn(0x61) & 0xFC)); }

// The vectors as they were before the kernel, and its memory freed.
void GiveKernelVectorsBack() {
    for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i) WriteVector(KERNEL_VECTORS[i], kernel.previous[i]);
    MachineRegisters regs;
    regs.ax = 0x4900;
    regs.es = PSP_SEGMENT;
    KernelDos(regs);
}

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
    constexpr uint16_t SPOILT_TONE_DIVISOR = 1356;  // 880 Hz
    StartTone(SPOILT_TONE_DIVISOR);
    StopTone();
    {
        KernelDosScope scope;
        DeleteSwapFile();
    }
    kernel.removed = true;
    if (KernelOwnsLiveVectors()) GiveKernelVectorsBack();
}

// Read before the kernel's first DOS call: a file call that succeeds clears
// it on some DOSes. Given back after its last one, from a DOS parameter list
// in the kernel's paragraphs (AX, BX, CX, DX, SI, DI, DS, ES).
constexpr FarAddress ERROR_LIST = {PSP_SEGMENT, 0x0300};

void KeepInterruptedError() {
    MachineRegisters regs;
    regs.ax = 0x5900;
    KernelDos(regs);
    const uint16_t words[8] = {regs.ax, regs.bx, regs.cx, 0, 0, regs.di, 0, regs.es};
    for (uint16_t i = 0; i < 8; ++i) SetWord(ERROR_LIST.segment, static_cast<uint16_t>(ERROR_LIST.offset + 2 * i), words[i]);
}

void GiveErrorBack() {
    MachineRegisters regs;
    regs.ax = 0x5D0A;
    regs.ds = ERROR_LIST.segment;
    regs.dx = ERROR_LIST.offset;
    KernelDos(regs);
}

// The driver calls the interrupted program's mouse event handler, which lies
// in the memory the image takes: from before the exchange in to after the
// exchange out the driver has none, and then gets it back.
void SwapMouseHandler() {
    if (ReadVector(0x33).segment == 0) return;
    MachineRegisters regs{.ax = 0x14, .cx = kernel.mouseMask, .dx = kernel.mouseHandler.offset,
                          .es = kernel.mouseHandler.segment};
    CallVector(0x33, regs);
    kernel.mouseMask = regs.cx;
    kernel.mouseHandler = {regs.es, regs.dx};
}

// A lapse or a refusal says so with a short low tone (timer 2 at 200 Hz for 3 ticks).
constexpr uint16_t LAPSE_TONE_DIVISOR = 5966;
constexpr int LAPSE_TONE_TICKS = 3;

void StartLapseTone() {
    StartTone(LAPSE_TONE_DIVISOR);
    kernel.toneTicks = LAPSE_TONE_TICKS;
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
    S().interruptsOn = false;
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
    Chain(0x08, frame);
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
    kernel.request = REQUEST_LIFETIME_TICKS;
    ServeRequest(false);
}

bool OnKeyboard(MachineRegisters& frame) {
    if (!Watching() || kernel.awake) return true;
    uint8_t code = PortIn(0x60);
    bool make = code != 0xE0 && code != 0xE1 && (code & 0x80) == 0;
    if (kernel.plan.hotKeyScan == HOT_KEY_SHIFTS_ALONE) {
        // A combination of shift keys alone: the BIOS must see every one of
        // them, and the flags it keeps then tell.
        Chain(0x09, frame);
        if (make && HotKeyFires(kernel.plan, Byte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS), code)) {
            RaiseRequest();
        } else {
            ServeRequest(false);
        }
        return false;
    }
    if (make && HotKeyFires(kernel.plan, Byte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS), code)) {
        uint8_t control = PortIn(0x61);
        PortOut(0x61, static_cast<uint8_t>(control | 0x80));
        PortOut(0x61, control);
        PortOut(0x20, 0x20);
        RaiseRequest();
        return false;
    }
    Chain(0x09, frame);
    ServeRequest(false);
    return false;
}

bool OnVideo(MachineRegisters& frame) {
    ChainCounted(0x10, frame, kernel.videoCalls);
    return false;
}

bool OnDisk(MachineRegisters& frame) {
    ChainCounted(0x13, frame, kernel.diskCalls);
    return false;
}

bool ConsoleInputFunction(uint8_t function) {
    return function == 0x01 || function == 0x06 || function == 0x07 || function == 0x08 || function == 0x0A;
}

// A call that would wait in DOS for a key at the console (AH=01h, 07h, 08h,
// 0Ah, 3Fh from the console): DOSBox calls no INT 28h then.
bool WaitsAtTheConsole(const MachineRegisters& frame) {
    uint8_t function = static_cast<uint8_t>(frame.ax >> 8);
    uint16_t handle = 0;
    if (function == 0x3F) {
        handle = frame.bx;
    } else if (!ConsoleInputFunction(function) || function == 0x06) {
        return false;
    }
    MachineRegisters ioctl;
    ioctl.ax = 0x4400;
    ioctl.bx = handle;
    Chain(0x21, ioctl);
    return !(ioctl.flags & CARRY_FLAG) && (ioctl.dx & 0x81) == 0x81;
}

// Held back until a key is there, calling INT 28h as DOS does (a request is
// served there) and giving up the time slice.
void IdleUntilKey() {
    EnableInterrupts();
    for (;;) {
        MachineRegisters status;
        status.ax = 0x0100;
        status.flags = INTERRUPT_FLAG;
        CallVector(0x16, status);
        if (!(status.flags & ZERO_FLAG)) return;
        MachineRegisters idle;
        idle.ax = 0x2800;
        idle.flags = INTERRUPT_FLAG;
        CallVector(0x28, idle);
        MachineRegisters slice;
        slice.ax = 0x1680;
        slice.flags = INTERRUPT_FLAG;
        CallVector(0x2F, slice);
    }
}

bool OnDos(MachineRegisters& frame) {
    uint8_t function = static_cast<uint8_t>(frame.ax >> 8);
    if (function == 0x00 || function == 0x31 || function == 0x4B || function == 0x4C) return true;
    if (Watching() && !kernel.awake) {
        uint8_t after = static_cast<uint8_t>(frame.ax);
        if (function == 0x0C && ConsoleInputFunction(after)) {
            // Flush, then the read as a call of its own.
            MachineRegisters flush;
            flush.ax = 0x0C00;
            Chain(0x21, flush);
            frame.ax = static_cast<uint16_t>((after << 8) | after);
        }
        if (WaitsAtTheConsole(frame)) {
            IdleUntilKey();
            kernel.consoleWait = true;
        }
    }
    ChainCounted(0x21, frame, kernel.dosCalls);
    if (!kernel.awake) kernel.consoleWait = false;
    // Long DOS work leaves the timer few moments outside DOS: the end of
    // each call is one.
    ServeRequest(false);
    return false;
}

bool OnIdle(MachineRegisters& frame) {
    Chain(0x28, frame);
    ServeRequest(true);
    return false;
}

// Asleep, asked from the command line: the storage goes (the image with it)
// and the kernel removes itself, unless a later program hooked one of its
// vectors.
void RemoveOnRequest(MachineRegisters& frame) {
    bool own = KernelOwnsLiveVectors();
    frame.ax = static_cast<uint16_t>((frame.ax & 0xFF00) | (own ? 0 : 1));
    if (!own) return;
    kernel.removed = true;
    if (kernel.plan.emsPages > 0) {
        MachineRegisters regs;
        regs.ax = 0x4500;
        regs.dx = kernel.plan.emsHandle;
        CallVector(0x67, regs);
    } else {
        KernelDosScope scope;
        DeleteSwapFile();
    }
    GiveKernelVectorsBack();
}

bool OnMultiplex(MachineRegisters& frame) {
    if (!Watching()) return true;
    if (frame.ax == KERNEL_REMOVE_REQUEST && !kernel.awake) {
        RemoveOnRequest(frame);
        return false;
    }
    if (frame.ax != RESIDENT_INSTALLATION_CHECK) return true;
    frame.ax = static_cast<uint16_t>(RESIDENT_INSTALLATION_CHECK | 0x00FF);
    frame.bx = RESIDENT_SIGNATURE;
    return false;
}

// The rest of a line read waits inside DOS, which reads the keys through
// INT 16h: each wait there is held back the same way.
bool OnKeyboardService(MachineRegisters& frame) {
    uint8_t function = static_cast<uint8_t>(frame.ax >> 8);
    if (kernel.consoleWait && !kernel.awake && (function == 0x00 || function == 0x10)) IdleUntilKey();
    return true;
}

const SimForeignHandler KERNEL_HANDLERS[KERNEL_VECTOR_COUNT] = {
    OnTimer, OnKeyboard, OnVideo, OnDisk, OnKeyboardService, OnDos, OnIdle, OnMultiplex};

// The kernel's code lies in its own paragraphs, after the PSP.
FarAddress KernelEntry(uint8_t vector) { return {PSP_SEGMENT, static_cast<uint16_t>(0x0100 + 4 * vector)}; }

FarAddress InstallFailStub() {
    FarAddress stub = KernelEntry(0x24);
    FarAddress before = InstallForeignAt(0x24, [](MachineRegisters& frame) {
        frame.ax = static_cast<uint16_t>((frame.ax & 0xFF00) | 0x03);  // Fail
        return false;
    }, stub);
    WriteVector(0x24, before);
    return stub;
}

// ----- the interrupted program

void ForegroundLoop() {
    State& s = S();
    auto inDos = [] { return Mem(Linear(DOS_SEGMENT, DOS_SDA_OFFSET + 1)); };
    for (;;) {
        if (world.foreground.step) {
            std::function<void()> step = world.foreground.step;
            step();
        }
        // What the step left in force holds for the coming tick.
        SimForeground foreground = world.foreground;
        bool finished = s.script.empty() && s.keyboardBytes.empty() && s.pendingTicks == 0 && !MouseEventsPending() &&
                        (kernel.request == 0 || !Watching());
        if (finished && !RunIdleHook()) return;
        // Between its steps the interrupted program runs with interrupts
        // enabled, waiting inside DOS or the disk service if it says so.
        s.interruptsOn = true;
        if (foreground.insideDos) ++*inDos();
        if (foreground.inDiskService) ++kernel.diskCalls;
        try {
            RaiseTimerTick();
            if (foreground.callsIdle) {
                MachineRegisters idle;
                idle.ax = 0x2800;
                idle.flags = INTERRUPT_FLAG;
                CallVector(0x28, idle);
            }
        } catch (...) {
            if (foreground.insideDos) --*inDos();
            if (foreground.inDiskService) --kernel.diskCalls;
            throw;
        }
        if (foreground.insideDos) --*inDos();
        if (foreground.inDiskService) --kernel.diskCalls;
    }
}

}  // namespace

bool ImageHolds(FarAddress address) {
    if (!kernel.installed || !kernel.awake) return false;
    uint32_t linear = Linear(address.segment, address.offset);
    return linear >= Linear(IMAGE_SEGMENT, 0) && linear < Linear(IMAGE_SEGMENT, 0) + ImageBytes();
}

void ResetResident() {
    if (world.alive) {
        world.unwind = true;
        swapcontext(&world.programContext, &world.foregroundContext);
    }
    kernel = Kernel();
    world.foreground = SimForeground();
    world.alive = false;
    world.unwind = false;
    world.note = Note::None;
    world.failure = nullptr;
    world.stack.reset();
}

}  // namespace sim

using namespace sim;

// ---------------------------------------------------------------------------
// platform/machine.h

// The simulated PC has no upper memory: the kernel stays below the image.
void MachineTakeKernelBlock() {}
void MachineGiveKernelBlockBack() {}

uint16_t ProgramImageParagraphs() {
    uint16_t minimum = ProgramMinimumParagraphs();
    return minimum > KERNEL_PARAGRAPHS ? static_cast<uint16_t>(minimum - KERNEL_PARAGRAPHS) : 0;
}

static constexpr size_t VECTOR_TABLE_BYTES = 256 * sizeof(uint32_t);

static void Install(const ResidentPlan& plan) {
    kernel.plan = plan;
    kernel.swapPath = plan.swapFilePath ? plan.swapFilePath : "";
    kernel.imageParagraphs = ProgramImageParagraphs();
    uint32_t standIn = ImageBytes() > 16 ? ImageBytes() - 16 : 0;
    kernel.standInBytes = static_cast<uint16_t>(standIn < STAND_IN_LIMIT_BYTES ? standIn : STAND_IN_LIMIT_BYTES);

    MachineRegisters regs;
    regs.ax = 0x3400;
    KernelDos(regs);
    kernel.inDos = {regs.es, regs.bx};
    kernel.criticalError = {regs.es, static_cast<uint16_t>(regs.bx - 1)};
    kernel.failStub = InstallFailStub();

    for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i) {
        kernel.handlers[i] = KernelEntry(KERNEL_VECTORS[i]);
        kernel.previous[i] = InstallForeignAt(KERNEL_VECTORS[i], KERNEL_HANDLERS[i], kernel.handlers[i]);
    }
    ReadBlock(0, 0, plan.ownVectors, VECTOR_TABLE_BYTES);
    kernel.installed = true;
    kernel.awake = true;  // until the image is out
    MoveImageOutFirst();

    // What DOS does at function 31h: the block shrinks to the resident part
    // and the parent becomes the current process again, with its DTA.
    regs = MachineRegisters();
    regs.ax = 0x4A00;
    regs.es = PSP_SEGMENT;
    regs.bx = KERNEL_PARAGRAPHS;
    KernelDos(regs);
    uint16_t parent = Word(PSP_SEGMENT, 0x16);
    regs = MachineRegisters();
    regs.ax = 0x5000;
    regs.bx = parent;
    KernelDos(regs);
    regs = MachineRegisters();
    regs.ax = 0x1A00;
    regs.ds = parent;
    regs.dx = 0x0080;
    KernelDos(regs);
    kernel.awake = false;
    StartForeground();
}

// The program's vectors out, the interrupted program's in (and back at a wake).
static void GiveVectorsBack() {
    ReadBlock(0, 0, kernel.plan.ownVectors, VECTOR_TABLE_BYTES);
    WriteBlock(0, 0, kernel.plan.interruptedVectors, VECTOR_TABLE_BYTES);
}

static void TakeVectors() {
    ReadBlock(0, 0, kernel.plan.interruptedVectors, VECTOR_TABLE_BYTES);
    WriteBlock(0, 0, kernel.plan.ownVectors, VECTOR_TABLE_BYTES);
}

bool MachineSleep(const ResidentPlan& plan) {
    if (!kernel.installed) {
        Install(plan);
    } else {
        S().interruptsOn = false;
        GiveVectorsBack();
        SendImageOut();
        GiveErrorBack();
        kernel.awake = false;
        SwapMouseHandler();
        RestoreInterruptedProcessor();
    }
    RunInterruptedProgram();
    TakeVectors();
    return true;
}

bool MachineKernelOwnsVectors(const uint32_t* vectors) {
    if (!kernel.installed) return false;
    for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i) {
        if (vectors[KERNEL_VECTORS[i]] != VectorWord(kernel.handlers[i])) return false;
    }
    return true;
}

void MachineRemoveResident(bool unhook) {
    S().interruptsOn = false;
    WriteBlock(0, 0, kernel.plan.interruptedVectors, VECTOR_TABLE_BYTES);
    ReleaseSwapStorage();
    kernel.awake = false;
    SwapMouseHandler();
    kernel.removed = true;
    if (unhook) GiveKernelVectorsBack();
    GiveErrorBack();
    RestoreInterruptedProcessor();
    RunInterruptedProgram();
    throw SimFailure("the removed program was woken");
}

void MachineSaveCoprocessor(uint8_t* area) {}
void MachineRestoreCoprocessor(const uint8_t* area) {}

// ---------------------------------------------------------------------------
// Test-facing

void SimSetForeground(const SimForeground& foreground) { world.foreground = foreground; }
bool SimIsResident() { return kernel.installed && !kernel.removed; }
int SimWakeUps() { return kernel.wakes; }

bool SimImageTouched() { return kernel.imageTouched; }

uint16_t SimImageSegment() { return IMAGE_SEGMENT; }
int SimDroppedWakeUps() { return kernel.dropped; }
uint16_t SimKernelParagraphs() { return KERNEL_PARAGRAPHS; }
