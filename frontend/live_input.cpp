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
// A program that has only polled through this many checks waits for a key:
// the front end then sleeps in the terminal read instead of spinning.
constexpr int QUIET_CHECKS_BEFORE_SLEEP = 3;
constexpr int SLEEP_MS = 50;

struct LiveInput {
    std::string undecoded;
    Clock::time_point undecodedSince;
    Clock::time_point lastCheck;
    Clock::time_point lastPaint;
    ScreenPainter painter;
    TerminalSize terminalSize;
    long long lastDosCalls = -1;
    int quietChecks = 0;
    int breakPresses = 0;
    size_t tonesHeard = 0;
};

LiveInput live;

long long DosCallTotal() {
    long long total = 0;
    for (int ah = 0; ah < 256; ++ah) total += SimDosCallCount(static_cast<uint8_t>(ah));
    return total;
}

void FeedKey(const DecodedKey& key) {
    switch (key.action) {
    case KeyAction::Drop: return;
    case KeyAction::Press: SimPressKey(key.scan, key.grey); return;
    case KeyAction::ShiftPress: SimPressWithModifier(sim_scan::LEFT_SHIFT, key.scan); return;
    case KeyAction::CtrlPress: SimPressCtrlKey(key.scan); return;
    case KeyAction::AltPress: SimPressAltKey(key.scan); return;
    case KeyAction::CtrlBreak:
        // The program normally ends on Ctrl+Break; a second one while it still
        // runs means it did not, and the user wants out all the same.
        if (++live.breakPresses >= 2) throw FrontendStop{"stopped by Ctrl+C", 130};
        SimPressCtrlBreak();
        return;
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

void ServeIdlePoll() {
    Clock::time_point now = Clock::now();
    if (now - live.lastCheck < CHECK_INTERVAL) return;
    live.lastCheck = now;

    bool fed = ReadAndFeed(0);
    bool drawn = now - live.lastPaint >= PAINT_INTERVAL && Paint();
    long long dosCalls = DosCallTotal();
    bool quiet = !fed && !drawn && dosCalls == live.lastDosCalls;
    live.lastDosCalls = dosCalls;
    live.quietChecks = quiet ? live.quietChecks + 1 : 0;
    if (live.quietChecks < QUIET_CHECKS_BEFORE_SLEEP) return;

    Paint();
    int waitMs = SLEEP_MS;
    if (!live.undecoded.empty()) {
        auto left = LONE_ESCAPE_WAIT - (Clock::now() - live.undecodedSince);
        waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1;
        if (waitMs < 0) waitMs = 0;
    }
    ReadAndFeed(waitMs);
    FeedUndecoded(Clock::now());
    live.lastCheck = Clock::now();
}

}  // namespace

void StartLiveInput() {
    live = LiveInput();
    live.terminalSize = QueryTerminalSize();
    Paint();
    SimSetIdleHook(ServeIdlePoll);
}

void StopLiveInput() { SimSetIdleHook(nullptr); }
