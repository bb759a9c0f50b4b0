// The timer of the simulated PC. Time moves only when the program polls the
// keyboard or the clock (or a test sets it): one tick per poll, delivered as
// int 8 when interrupts are on.
#include "platform/sim/sim_timer.h"

#include <functional>
#include <string>

#include "platform/sim/sim_bios.h"
#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_mouse.h"
#include "platform/sim/sim_ports.h"

namespace sim {

Timer timer;

namespace {

uint32_t clockTicks = 0;  // monotonic; the BIOS count is this modulo one day
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

std::function<void()> idleHook;

std::string HangMessage() {
    return "the program keeps waiting for the clock or a key, and the key script has nothing left (tick " +
           std::to_string(clockTicks) + ")";
}

}  // namespace

void WriteBdaTicks() {
    uint32_t day = clockTicks % TICKS_PER_DAY;
    SetBda(BDA_TICK_COUNT, static_cast<uint16_t>(day));
    SetBda(BDA_TICK_COUNT + 2, static_cast<uint16_t>(day >> 16));
}

uint32_t ClockTicks() { return clockTicks; }
void ResetClock() { clockTicks = 0; }

void BiosTimer(MachineRegisters& regs) {
    ++clockTicks;
    WriteBdaTicks();
    if (clockTicks % TICKS_PER_DAY == 0) SetBdaByte(BDA_MIDNIGHT, 1);
    MachineRegisters tick = regs;
    CallVector(USER_TICK_INTERRUPT, tick);
    PortOut(PIC_COMMAND, PIC_END_OF_INTERRUPT);
    FireDueKeyEvents();
    FireDueMouseEvents();
}

void RaiseTimerTick() {
    ++timer.pendingTicks;
    DeliverPendingHardware();
}

void DeliverPendingHardwareNow() {
    static int depth = 0;
    if (depth > 50) return;
    ++depth;
    try {
        while (processor.interruptsOn) {
            if (timer.pendingTicks > 0 && !pic.timerInService) {
                --timer.pendingTicks;
                pic.timerInService = true;
                MachineRegisters regs;
                regs.flags = INTERRUPT_FLAG;
                CallVector(TIMER_INTERRUPT, regs);
                pic.timerInService = false;
                continue;
            }
            if (!keyboard.bytes.empty() && !pic.keyboardInService) {
                keyboard.port60 = keyboard.bytes.front();
                keyboard.bytes.pop_front();
                pic.keyboardInService = true;
                MachineRegisters regs;
                regs.flags = INTERRUPT_FLAG;
                CallVector(KEYBOARD_INTERRUPT, regs);
                pic.keyboardInService = false;
                continue;
            }
            break;
        }
    } catch (...) {
        pic.timerInService = false;
        pic.keyboardInService = false;
        --depth;
        throw;
    }
    --depth;
}

void FireDueKeyEvents() {
    bool any = false;
    while (!keyboard.script.empty() && keyboard.script.front().atTick <= clockTicks) {
        keyboard.bytes.push_back(keyboard.script.front().scanCode);
        keyboard.script.pop_front();
        any = true;
    }
    if (any) {
        timer.idleTicks = 0;
        timer.idlePolls = 0;
    }
    DeliverPendingHardware();
}

void NoteIdlePoll() {
    if (++timer.idlePolls > timer.hangLimitTicks) {
        timer.idlePolls = 0;
        throw SimFailure("the program polls with interrupts disabled and the clock cannot move (tick " +
                         std::to_string(clockTicks) + ")");
    }
}

void AdvanceTickFromPoll() {
    if (keyboard.script.empty() && keyboard.bytes.empty()) {
        if (idleHook) {
            idleHook();
            timer.idleTicks = 0;
        } else if (++timer.idleTicks > timer.hangLimitTicks) {
            timer.idleTicks = 0;
            throw SimFailure(HangMessage());
        }
    } else {
        timer.idleTicks = 0;
    }
    if (!processor.interruptsOn || pic.timerInService) {
        NoteIdlePoll();
        return;
    }
    RaiseTimerTick();
}
bool RunIdleHook() {
    if (!idleHook) return false;
    idleHook();
    return true;
}

}  // namespace sim

using namespace sim;

void SimSetTicks(uint32_t ticks) {
    clockTicks = ticks;
    WriteBdaTicks();
}

uint32_t SimTicks() { return clockTicks; }

void SimSetHangLimitTicks(uint32_t ticks) { timer.hangLimitTicks = ticks; }
void SimSetIdleHook(std::function<void()> hook) { idleHook = std::move(hook); }
