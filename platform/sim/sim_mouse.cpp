// The mouse driver of the simulated PC. Its int 33h answers what programs
// ask of a driver around an event handler: 00h and 21h reset, 01h and 02h
// the cursor shown and hidden (a counter, shown at 0), 03h and 04h the
// position, 05h the left button's presses, 0Ch and 14h the handler, 15h-17h
// its whole state in a block of the size it was installed with. The test's
// events come with the timer's ticks, as from the mouse's interrupt: each
// moves the position, sets the buttons and calls the handler for the events
// in its mask. A handler whose memory holds the resident program's image at
// that moment is not run but counted: on a PC the driver would jump into the
// image.
#include "platform/sim/sim_mouse.h"

#include <algorithm>
#include <deque>

#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_residency.h"
#include "platform/sim/sim_timer.h"

namespace sim {

namespace {

constexpr uint16_t STATE_BYTES_USED = 16;  // what of the state block the driver fills

struct MouseEvent {
    uint32_t atTick = 0;
    int16_t dx = 0;
    int16_t dy = 0;
    uint16_t buttons = 0;
};

struct Driver {
    bool installed = false;
    uint16_t stateBytes = 0;
    SimMouseState state;
    std::deque<MouseEvent> events;
};

Driver driver;

SimMouseState FreshState() {
    SimMouseState fresh;
    fresh.cursorCounter = -1;
    fresh.x = 320;
    fresh.y = 96;
    return fresh;
}

// The fields the state block carries, in this order.
void PackState(uint8_t* block) {
    const SimMouseState& s = driver.state;
    const uint16_t words[] = {static_cast<uint16_t>(s.cursorCounter), s.x, s.y, s.buttons,
                              s.leftPresses, s.mask, s.handler.offset, s.handler.segment};
    for (size_t i = 0; i < 8; ++i) {
        block[2 * i] = static_cast<uint8_t>(words[i]);
        block[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

void UnpackState(const uint8_t* block) {
    uint16_t words[8];
    for (size_t i = 0; i < 8; ++i) words[i] = static_cast<uint16_t>(block[2 * i] | (block[2 * i + 1] << 8));
    SimMouseState& s = driver.state;
    s.cursorCounter = static_cast<int16_t>(words[0]);
    s.x = words[1];
    s.y = words[2];
    s.buttons = words[3];
    s.leftPresses = words[4];
    s.mask = words[5];
    s.handler = {words[7], words[6]};
}

bool MouseFunction(MachineRegisters& regs) {
    SimMouseState& s = driver.state;
    switch (regs.ax) {
    case MOUSE_FUNCTIONS:
    case 0x21: {
        int calls = s.handlerCalls;
        int intoImage = s.callsIntoImage;
        s = FreshState();
        s.handlerCalls = calls;
        s.callsIntoImage = intoImage;
        regs.ax = 0xFFFF;
        regs.bx = 2;
        break;
    }
    case MOUSE_SHOW_CURSOR:
        if (s.cursorCounter < 0) ++s.cursorCounter;
        break;
    case MOUSE_HIDE_CURSOR: --s.cursorCounter; break;
    case 0x03:
        regs.bx = s.buttons;
        regs.cx = s.x;
        regs.dx = s.y;
        break;
    case 0x04:
        s.x = regs.cx;
        s.y = regs.dx;
        break;
    case 0x05:
        regs.ax = s.buttons;
        regs.bx = s.leftPresses;
        s.leftPresses = 0;
        break;
    case MOUSE_SET_HANDLER:
        s.mask = regs.cx;
        s.handler = {regs.es, regs.dx};
        break;
    case MOUSE_EXCHANGE_HANDLER: {
        uint16_t mask = s.mask;
        FarAddress handler = s.handler;
        s.mask = regs.cx;
        s.handler = {regs.es, regs.dx};
        regs.cx = mask;
        regs.es = handler.segment;
        regs.dx = handler.offset;
        break;
    }
    case MOUSE_STATE_SIZE: regs.bx = driver.stateBytes; break;
    case MOUSE_SAVE_STATE:
    case MOUSE_RESTORE_STATE: {
        if (driver.stateBytes == 0) break;
        std::vector<uint8_t> block(driver.stateBytes, 0);
        if (regs.ax == MOUSE_SAVE_STATE) {
            PackState(block.data());
            WriteBlock(regs.es, regs.dx, block.data(), block.size());
        } else {
            ReadBlock(regs.es, regs.dx, block.data(), block.size());
            int calls = s.handlerCalls;
            int intoImage = s.callsIntoImage;
            UnpackState(block.data());
            s.handlerCalls = calls;
            s.callsIntoImage = intoImage;
        }
        break;
    }
    default: break;
    }
    return false;
}

void Deliver(const MouseEvent& e) {
    SimMouseState& s = driver.state;
    uint16_t events = 0;
    if (e.dx != 0 || e.dy != 0) events |= 0x01;
    uint16_t pressed = static_cast<uint16_t>(e.buttons & ~s.buttons);
    uint16_t released = static_cast<uint16_t>(s.buttons & ~e.buttons);
    if (pressed & 1) events |= 0x02;
    if (released & 1) events |= 0x04;
    if (pressed & 2) events |= 0x08;
    if (released & 2) events |= 0x10;
    if (pressed & 1) ++s.leftPresses;
    s.x = static_cast<uint16_t>(std::clamp(s.x + e.dx, 0, 639));
    s.y = static_cast<uint16_t>(std::clamp(s.y + e.dy, 0, 199));
    s.buttons = e.buttons;
    if ((events & s.mask) == 0 || (s.handler.segment == 0 && s.handler.offset == 0)) return;
    ++s.handlerCalls;
    if (ImageHolds(s.handler)) {
        ++s.callsIntoImage;
        return;
    }
    MachineRegisters regs{.ax = events, .bx = s.buttons, .cx = s.x, .dx = s.y};
    CallAddress(s.handler, 0x33, regs);
}

}  // namespace

void FireDueMouseEvents() {
    if (!driver.installed) return;
    while (!driver.events.empty() && driver.events.front().atTick <= ClockTicks()) {
        MouseEvent e = driver.events.front();
        driver.events.pop_front();
        Deliver(e);
    }
}

bool MouseEventsPending() { return driver.installed && !driver.events.empty(); }

void ResetMouse() { driver = Driver(); }

}  // namespace sim

using namespace sim;

void SimInstallMouseDriver(uint16_t stateBytes) {
    driver = Driver();
    driver.installed = true;
    driver.stateBytes = stateBytes < STATE_BYTES_USED && stateBytes != 0 ? STATE_BYTES_USED : stateBytes;
    driver.state = FreshState();
    SimInstallForeignHandler(0x33, MouseFunction);
    FarAddress entry = ReadVector(MOUSE_SERVICE);
    SetByte(entry.segment, entry.offset, 0x55);  // code, not the IRET of no driver
}

void SimQueueMouseEventAt(uint32_t atTick, int16_t dx, int16_t dy, uint16_t buttons) {
    MouseEvent e{atTick, dx, dy, buttons};
    auto at = std::upper_bound(driver.events.begin(), driver.events.end(), atTick,
                               [](uint32_t tick, const MouseEvent& other) { return tick < other.atTick; });
    driver.events.insert(at, e);
}

SimMouseState SimMouse() { return driver.state; }
