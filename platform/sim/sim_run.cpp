// The run of a program on the simulated PC.
#include <functional>

#include "platform/sim/sim_host_volume.h"
#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_ports.h"
#include "platform/sim/sim_timer.h"

using namespace sim;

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
