// The interrupted program of the simulated PC.
//
// The interrupted program runs on a stack of its own (a ucontext): a wake-up
// inside one of its interrupts switches to the program's stack, and the next
// sleep switches back into that interrupt, so the interrupted program may be
// anywhere (inside DOS, waiting for a key) when the hot key fires.
#include "platform/sim/sim_foreground.h"

#include <ucontext.h>

#include <exception>
#include <functional>
#include <memory>

#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_resident_kernel.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_mouse.h"
#include "platform/sim/sim_ports.h"
#include "platform/sim/sim_residency.h"
#include "platform/sim/sim_timer.h"

namespace sim {

namespace {

constexpr size_t FOREGROUND_STACK_BYTES = 4u << 20;

// Thrown into the interrupted program's stack to unwind it when the PC is
// reset while it is suspended inside an interrupt.
struct ForegroundUnwind {};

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

World world;

void ForegroundLoop() {
    auto inDos = [] { return Mem(Linear(DOS_SEGMENT, DOS_SDA_OFFSET + 1)); };
    for (;;) {
        if (world.foreground.step) {
            std::function<void()> step = world.foreground.step;
            step();
        }
        // What the step left in force holds for the coming tick.
        SimForeground foreground = world.foreground;
        bool finished = keyboard.script.empty() && keyboard.bytes.empty() && timer.pendingTicks == 0 && !MouseEventsPending() &&
                        (kernel.request == 0 || !Watching());
        if (finished && !RunIdleHook()) return;
        // Between its steps the interrupted program runs with interrupts
        // enabled, waiting inside DOS or the disk service if it says so.
        processor.interruptsOn = true;
        if (foreground.insideDos) ++*inDos();
        if (foreground.inDiskService) ++kernel.diskCalls;
        try {
            RaiseTimerTick();
            if (foreground.callsIdle) {
                MachineRegisters idle;
                idle.ax = DOS_IDLE_INTERRUPT << 8;
                idle.flags = INTERRUPT_FLAG;
                CallVector(DOS_IDLE_INTERRUPT, idle);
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

[[noreturn]] void EndRun() {
    if (kernel.removed) throw SimProgramEnd{SimEnd::Removed, 0, 0};
    throw SimProgramEnd{SimEnd::Resident, 0, KERNEL_PARAGRAPHS};
}

}  // namespace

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

void SwitchToProgram(Note note) {
    world.note = note;
    swapcontext(&world.foregroundContext, &world.programContext);
    if (world.unwind) throw ForegroundUnwind();
}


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
    kernel.savedInterruptsOn = processor.interruptsOn;
    kernel.savedTimerInService = pic.timerInService;
    kernel.savedKeyboardInService = pic.keyboardInService;
}

void EnterProgramProcessor() {
    pic.timerInService = false;
    pic.keyboardInService = false;
    processor.interruptsOn = true;
}

void RestoreInterruptedProcessor() {
    processor.interruptsOn = kernel.savedInterruptsOn;
    pic.timerInService = kernel.savedTimerInService;
    pic.keyboardInService = kernel.savedKeyboardInService;
}

void ResetForeground() {
    if (world.alive) {
        world.unwind = true;
        swapcontext(&world.programContext, &world.foregroundContext);
    }
    world.foreground = SimForeground();
    world.alive = false;
    world.unwind = false;
    world.note = Note::None;
    world.failure = nullptr;
    world.stack.reset();
}

}  // namespace sim

void SimSetForeground(const SimForeground& foreground) { sim::world.foreground = foreground; }
