// A fresh simulated PC, and the run of a program on it.
#include <functional>

#include "platform/sim/sim_bios.h"
#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_ems.h"
#include "platform/sim/sim_host_volume.h"
#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_mouse.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_ports.h"
#include "platform/sim/sim_residency.h"
#include "platform/sim/sim_timer.h"
#include "platform/sim/sim_video.h"
#include "platform/sim/sim_volume.h"

using namespace sim;

void SimReset() {
    // First: a program suspended inside the old PC unwinds on the old PC.
    ResetResident();
    memory = Memory();
    processor = Processor();
    pic = Pic();
    timer = Timer();
    keyboard = Keyboard();
    speaker = Speaker();
    video = Video();
    dos = Dos();
    ems = Ems();
    ResetMemory();
    ResetVolumes();
    ResetInterrupts();
    ResetMouse();
    ResetBios();
    SimAddVolume('C');
    ResetDos();
    ResetEms();
}

SimRunResult SimRun(const std::function<void()>& body) {
    SimRunResult result;
    timer.idleTicks = 0;
    timer.idlePolls = 0;
    ForgetHostListings();
    FireDueKeyEvents();
    try {
        body();
        result.end = SimEnd::Returned;
    } catch (const SimProgramEnd& end) {
        result.end = end.end;
        result.exitCode = end.exitCode;
        result.residentParagraphs = end.residentParagraphs;
    } catch (...) {
        // A failed run must not leave the next one inside an interrupt.
        ForgetCallDepth();
        processor.interruptsOn = true;
        pic.timerInService = false;
        pic.keyboardInService = false;
        timer.pendingTicks = 0;
        throw;
    }
    ForgetCallDepth();
    processor.interruptsOn = true;
    pic.timerInService = false;
    pic.keyboardInService = false;
    timer.pendingTicks = 0;
    return result;
}
