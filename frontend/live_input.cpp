#include "frontend/live_input.h"

#include <stdint.h>

#include <chrono>

#include "frontend/key_decoder.h"
#include "frontend/screen_painter.h"
#include "frontend/terminal.h"
#include "platform/sim/sim_pc.h"

namespace {

using Clock = std::chrono::steady_clock;

// Terminal checks are spaced out so that a program polling in a tight loop
// (the scan looks for Esc between directories) is not slowed by system calls.
constexpr auto CHECK_INTERVAL = std::chrono::milliseconds(1);
constexpr auto PAINT_INTERVAL = std::chrono::milliseconds(16);
// An Esc with nothing after it for this long is the Esc key itself.
constexpr auto LONE_ESCAPE_WAIT = std::chrono::milliseconds(30);
// A program that polls again without having called DOS in between only waits
// (for a key, or for the clock). Every poll of the sim is one clock tick, so
// waiting polls are paced to the PC's 18.2 ticks a second: waits last as long
// as on the PC, and the front end sleeps in the terminal read meanwhile.
constexpr int QUIET_POLLS_BEFORE_PACING = 2;
constexpr auto TICK_INTERVAL = std::chrono::microseconds(54925);

struct LiveInput {
    std::string undecoded;
    Clock::time_point undecodedSince;
    Clock::time_point lastCheck;
    Clock::time_point lastPaint;
    Clock::time_point lastPacedTick;
    ScreenPainter painter;
    TerminalSize terminalSize;
    long long lastDosCalls = -1;
    int quietPolls = 0;
    size_t tonesHeard = 0;
};

LiveInput live;

void FeedKey(const DecodedKey& key) {
    switch (key.action) {
    case KeyAction::Drop: return;
    case KeyAction::Press: SimPressKey(key.scan, key.grey); return;
    case KeyAction::ShiftPress: SimPressWithModifier(sim_scan::LEFT_SHIFT, key.scan); return;
    case KeyAction::CtrlPress: SimPressCtrlKey(key.scan); return;
    case KeyAction::AltPress: SimPressAltKey(key.scan); return;
    case KeyAction::CtrlBreak:
        // Ctrl+C ends a Linux tool at once, whatever it is doing; the
        // simulated PC keeps nothing that outlives the run.
        throw FrontendStop{"interrupted", 130};
    }
}

// Decodes and feeds every complete key; returns true when any key went in.
bool FeedUndecoded(Clock::time_point now) {
    bool fed = false;
    while (!live.undecoded.empty()) {
        bool paused = now - live.undecodedSince >= LONE_ESCAPE_WAIT;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(live.undecoded.data());
        DecodedKey key = DecodeTerminalKey(bytes, live.undecoded.size(), paused);
        if (key.consumedBytes == 0) break;
        live.undecoded.erase(0, key.consumedBytes);
        live.undecodedSince = now;
        FeedKey(key);
        fed = fed || key.action != KeyAction::Drop;
    }
    return fed;
}

bool ReadAndFeed(int timeoutMs) {
    size_t before = live.undecoded.size();
    if (!ReadTerminal(live.undecoded, timeoutMs)) throw FrontendStop{"the terminal went away", 129};
    Clock::time_point now = Clock::now();
    if (before == 0 && live.undecoded.size() > 0) live.undecodedSince = now;
    return FeedUndecoded(now);
}

// Returns true when anything was drawn.
bool Paint() {
    if (TakeTerminalResized()) {
        live.terminalSize = QueryTerminalSize();
        ForgetPaintedScreen(live.painter);
    }
    ScreenView view;
    view.cells = SimFrameBuffer();
    view.rows = SimScreenRows();
    view.columns = SimScreenColumns();
    view.cursorRow = SimCursorRow();
    view.cursorColumn = SimCursorColumn();
    view.cursorVisible = (SimCursorShape() & 0x2000) == 0;
    view.terminalRows = live.terminalSize.rows;
    view.terminalColumns = live.terminalSize.columns;
    std::string frame = PaintScreen(live.painter, view);
    size_t tones = SimTones().size();
    if (tones > live.tonesHeard) frame += '\a';
    live.tonesHeard = tones;
    live.lastPaint = Clock::now();
    if (frame.empty()) return false;
    WriteTerminal(frame);
    return true;
}

int MillisecondsUntil(Clock::time_point when) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left) + 1;
}

// One waiting poll: the terminal is drawn and read until the tick is due or a
// key came in.
void PaceTick() {
    Paint();
    Clock::time_point due = live.lastPacedTick + TICK_INTERVAL;
    if (due < Clock::now()) due = Clock::now();
    bool fed = false;
    while (!fed) {
        int waitMs = MillisecondsUntil(due);
        if (!live.undecoded.empty()) {
            int escapeMs = MillisecondsUntil(live.undecodedSince + LONE_ESCAPE_WAIT);
            if (escapeMs < waitMs) waitMs = escapeMs;
        }
        fed = ReadAndFeed(waitMs) || FeedUndecoded(Clock::now());
        if (Clock::now() >= due) break;
    }
    live.lastPacedTick = Clock::now();
    live.lastCheck = live.lastPacedTick;
}

void ServeIdlePoll() {
    long long dosCalls = SimDosCallTotal();
    live.quietPolls = dosCalls == live.lastDosCalls ? live.quietPolls + 1 : 0;
    live.lastDosCalls = dosCalls;
    if (live.quietPolls >= QUIET_POLLS_BEFORE_PACING) {
        PaceTick();
        return;
    }

    Clock::time_point now = Clock::now();
    if (now - live.lastCheck < CHECK_INTERVAL) return;
    live.lastCheck = now;
    ReadAndFeed(0);
    if (now - live.lastPaint >= PAINT_INTERVAL) Paint();
}

}  // namespace

void StartLiveInput() {
    live = LiveInput();
    live.terminalSize = QueryTerminalSize();
    Paint();
    SimSetIdleHook(ServeIdlePoll);
}

void StopLiveInput() { SimSetIdleHook(nullptr); }
