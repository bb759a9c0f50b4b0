// Memory, interrupt vectors and dispatch, ports, the clock, and the run of a
// program on the simulated PC.
#include "platform/sim/sim_memory.h"

#include <string.h>

#include <algorithm>

#include "platform/sim/sim_bios.h"
#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_dos_find.h"
#include "platform/sim/sim_ems.h"
#include "platform/sim/sim_host_volume.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_resident.h"
#include "platform/sim/sim_timer.h"
#include "platform/sim/sim_video.h"

namespace sim {

State* statePointer = nullptr;

State& FirstState() {
    static State state;
    statePointer = &state;
    return state;
}

// ---------------------------------------------------------------------------
// Windows: offsets of the data segment that reach host objects.

namespace {

struct Window {
    uint8_t* host = nullptr;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint64_t lastUse = 0;
};

constexpr uint32_t WINDOW_FIRST = 0x0100;
constexpr uint32_t WINDOW_END = 0x10000;

std::vector<Window> windows;  // sorted by offset
uint64_t useClock = 0;

// The window the search found for an object, kept while the windows stay as
// they are: the search's answer depends on nothing else.
struct FoundWindow {
    const uint8_t* host = nullptr;
    uint32_t length = 0;
    uint64_t generation = 0;
    size_t index = 0;
};
constexpr size_t FOUND_WINDOW_SLOTS = 64;
std::array<FoundWindow, FOUND_WINDOW_SLOTS> foundWindows;
uint64_t windowsGeneration = 1;

FoundWindow& FoundWindowSlot(const uint8_t* host) {
    uintptr_t bits = reinterpret_cast<uintptr_t>(host);
    return foundWindows[((bits ^ (bits >> 6) ^ (bits >> 12)) % FOUND_WINDOW_SLOTS)];
}

uint32_t DataBase() { return Linear(DATA_SEGMENT, 0); }

Window* WindowAt(uint32_t offset) {
    auto it = std::upper_bound(windows.begin(), windows.end(), offset,
                               [](uint32_t o, const Window& w) { return o < w.offset; });
    if (it == windows.begin()) return nullptr;
    --it;
    if (offset < it->offset + it->length) return &*it;
    return nullptr;
}

bool Pinned(const Window& w) {
    FarAddress dta = CurrentDta();
    if (dta.segment != DATA_SEGMENT) return false;
    return dta.offset + 43u > w.offset && dta.offset < w.offset + w.length;
}

bool FindGap(uint32_t length, uint32_t& offset) {
    uint32_t start = WINDOW_FIRST;
    for (const Window& w : windows) {
        if (w.offset >= start + length) break;
        start = std::max(start, w.offset + w.length);
    }
    if (start + length > WINDOW_END) return false;
    offset = start;
    return true;
}

}  // namespace

uint8_t* Mem(uint32_t linear) { return &S().memory[linear % MEMORY_BYTES]; }
uint8_t Byte(uint16_t segment, uint16_t offset) { return *Mem(Linear(segment, offset)); }
uint16_t Word(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(Byte(segment, offset) |
                                 (Byte(segment, static_cast<uint16_t>(offset + 1)) << 8));
}
void SetByte(uint16_t segment, uint16_t offset, uint8_t value) { *Mem(Linear(segment, offset)) = value; }
void SetWord(uint16_t segment, uint16_t offset, uint16_t value) {
    SetByte(segment, offset, static_cast<uint8_t>(value));
    SetByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

static uint8_t* SeenByte(uint32_t linear) {
    uint32_t base = DataBase();
    if (linear >= base + WINDOW_FIRST && linear < base + WINDOW_END) {
        Window* w = WindowAt(linear - base);
        if (w) return w->host + (linear - base - w->offset);
    }
    return Mem(linear);
}

uint8_t ReadByteSeen(uint16_t segment, uint16_t offset) { return *SeenByte(Linear(segment, offset)); }
void WriteByteSeen(uint16_t segment, uint16_t offset, uint8_t value) { *SeenByte(Linear(segment, offset)) = value; }

// The host bytes of a block that lies inside one window, else nullptr.
static uint8_t* WithinOneWindow(uint32_t linear, size_t count) {
    uint32_t base = DataBase();
    if (linear < base + WINDOW_FIRST || linear + count > base + WINDOW_END) return nullptr;
    Window* w = WindowAt(linear - base);
    if (!w || linear - base + count > w->offset + w->length) return nullptr;
    return w->host + (linear - base - w->offset);
}

static bool TouchesDataWindows(uint32_t linear, size_t count) {
    uint32_t base = DataBase();
    return !windows.empty() && linear < base + WINDOW_END && linear + count > base + WINDOW_FIRST;
}

void ReadBlock(uint16_t segment, uint16_t offset, void* into, size_t count) {
    uint32_t linear = Linear(segment, offset);
    uint8_t* out = static_cast<uint8_t*>(into);
    if (!TouchesDataWindows(linear, count) && linear + count <= MEMORY_BYTES) {
        memcpy(out, Mem(linear), count);
        return;
    }
    if (uint8_t* host = WithinOneWindow(linear, count)) {
        memcpy(out, host, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) out[i] = *SeenByte(static_cast<uint32_t>(linear + i));
}

void WriteBlock(uint16_t segment, uint16_t offset, const void* from, size_t count) {
    uint32_t linear = Linear(segment, offset);
    const uint8_t* in = static_cast<const uint8_t*>(from);
    if (!TouchesDataWindows(linear, count) && linear + count <= MEMORY_BYTES) {
        memcpy(Mem(linear), in, count);
        return;
    }
    if (uint8_t* host = WithinOneWindow(linear, count)) {
        memcpy(host, in, count);
        return;
    }
    for (size_t i = 0; i < count; ++i) *SeenByte(static_cast<uint32_t>(linear + i)) = in[i];
}

size_t ReadAscizInto(uint16_t segment, uint16_t offset, char* into, size_t limit) {
    size_t length = 0;
    while (length < limit) {
        uint32_t linear = Linear(segment, offset);
        uint32_t base = DataBase();
        const uint8_t* from = SeenByte(linear);
        // The bytes from here that lie side by side: the rest of a window, or
        // plain memory up to where windows may begin.
        size_t run = 1;
        if (linear < base + WINDOW_FIRST) run = base + WINDOW_FIRST - linear;
        else if (linear >= base + WINDOW_END) run = MEMORY_BYTES - linear;
        else if (Window* w = WindowAt(linear - base)) run = w->offset + w->length - (linear - base);
        run = std::min<size_t>({run, limit - length, 0x10000u - offset});
        const void* end = memchr(from, 0, run);
        size_t take = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - from) : run;
        memcpy(into + length, from, take);
        length += take;
        if (end) break;
        offset = static_cast<uint16_t>(offset + run);
    }
    return length;
}

void ResetMemory() {
    S().memory.assign(MEMORY_BYTES, 0);
    windows.clear();
    ++windowsGeneration;
    useClock = 0;
}

// ---------------------------------------------------------------------------
// Vectors and dispatch

namespace {

enum class EntryKind { Original, Hook, Foreign };

struct Entry {
    EntryKind kind = EntryKind::Original;
    uint8_t vector = 0;
    size_t foreign = 0;
};

struct Hook {
    InterruptHandler handler = nullptr;
    FarAddress previous;
    bool active = false;
};

struct Foreign {
    SimForeignHandler handler;
    FarAddress previous;
};

std::unordered_map<uint32_t, Entry> entries;
// Dispatch looks entries up through a small direct-mapped cache; any change
// to `entries` moves the generation on, which empties it.
struct CachedEntry {
    uint32_t linear = 0;
    uint32_t generation = 0;
    bool known = false;
    Entry entry;
};
constexpr size_t ENTRY_CACHE_SLOTS = 256;
std::array<CachedEntry, ENTRY_CACHE_SLOTS> entryCache;
uint32_t entriesGeneration = 1;

void SetEntry(uint32_t linear, const Entry& entry) {
    entries[linear] = entry;
    ++entriesGeneration;
}

// The entry at `linear`, or nullptr for code the sim does not know.
const Entry* EntryAt(uint32_t linear) {
    CachedEntry& slot = entryCache[((linear * 0x9E3779B1u) >> 24) % ENTRY_CACHE_SLOTS];
    if (slot.generation != entriesGeneration || slot.linear != linear) {
        auto it = entries.find(linear);
        slot.linear = linear;
        slot.generation = entriesGeneration;
        slot.known = it != entries.end();
        if (slot.known) slot.entry = it->second;
    }
    return slot.known ? &slot.entry : nullptr;
}

std::array<Hook, 256> hooks;
std::vector<Foreign> foreigns;
int callDepth = 0;

NativeHandler OriginalHandler(uint8_t vector) {
    switch (vector) {
    case 0x08: return BiosTimer;
    case 0x09: return BiosKeyboardHardware;
    case 0x10: return BiosVideo;
    case 0x11: return BiosEquipment;
    case 0x12: return BiosMemorySize;
    case 0x16: return BiosKeyboard;
    case 0x21: return DosFunction;
    case 0x24: return DosCriticalErrorDefault;
    case 0x28: return DosIdle;
    case 0x2F: return DosMultiplex;
    case 0x67: return EmsFunction;
    default: return nullptr;
    }
}

}  // namespace

FarAddress OriginalEntry(uint8_t number) {
    if (number == 0x67 && S().emsPresent) return {EMS_SEGMENT, EMS_ENTRY_OFFSET};
    if (number >= 0x20 && number <= 0x2F) return {DOS_SEGMENT, static_cast<uint16_t>(DOS_ENTRY_OFFSET + number)};
    return {BIOS_SEGMENT, static_cast<uint16_t>(BIOS_ENTRY_OFFSET + number)};
}

FarAddress ReadVector(uint8_t number) {
    const uint8_t* v = S().memory.data() + number * 4u;
    return {static_cast<uint16_t>(v[2] | (v[3] << 8)), static_cast<uint16_t>(v[0] | (v[1] << 8))};
}

void WriteVector(uint8_t number, FarAddress address) {
    SetWord(0, static_cast<uint16_t>(number * 4), address.offset);
    SetWord(0, static_cast<uint16_t>(number * 4 + 2), address.segment);
}

bool InterruptsOn() { return S().interruptsOn; }
void SetInterruptsOn(bool on) {
    bool was = S().interruptsOn;
    S().interruptsOn = on;
    if (on && !was) DeliverPendingHardware();
}

void ResetInterrupts() {
    entries.clear();
    ++entriesGeneration;
    for (Hook& h : hooks) h = Hook();
    foreigns.clear();
    callDepth = 0;
    for (int n = 0; n < 256; ++n) {
        uint8_t v = static_cast<uint8_t>(n);
        FarAddress a = OriginalEntry(v);
        SetEntry(Linear(a.segment, a.offset), Entry{EntryKind::Original, v, 0});
        SetByte(a.segment, a.offset, 0xCF);  // IRET, for anyone who looks
        WriteVector(v, a);
        FarAddress hook = {CODE_SEGMENT, static_cast<uint16_t>(HOOK_ENTRY_OFFSET + 4 * n)};
        SetEntry(Linear(hook.segment, hook.offset), Entry{EntryKind::Hook, v, 0});
        SetByte(hook.segment, hook.offset, 0xCF);
    }
    // The EMS vector also has an entry when the driver is absent (a BIOS IRET).
    FarAddress bios67 = {BIOS_SEGMENT, static_cast<uint16_t>(BIOS_ENTRY_OFFSET + 0x67)};
    SetEntry(Linear(bios67.segment, bios67.offset), Entry{EntryKind::Original, 0x67, 0});
    FarAddress ems = {EMS_SEGMENT, EMS_ENTRY_OFFSET};
    SetEntry(Linear(ems.segment, ems.offset), Entry{EntryKind::Original, 0x67, 0});
    // Vectors that hold data, not code, in a real PC.
    WriteVector(0x1D, {0, 0});
    WriteVector(0x1E, {0, 0});
    WriteVector(0x1F, {0, 0});
    WriteVector(0x43, {0, 0});
}

static void CallEntry(const Entry& entry, uint8_t number, MachineRegisters& regs) {
    switch (entry.kind) {
    case EntryKind::Original: {
        NativeHandler h = OriginalHandler(entry.vector);
        if (entry.vector == 0x67 && !S().emsPresent) h = nullptr;
        if (h) h(regs);
        return;
    }
    case EntryKind::Hook: {
        Hook& hook = hooks[entry.vector];
        if (hook.active && hook.handler) {
            if (hook.handler(regs) == HANDLER_DONE) return;
        }
        CallAddress(hook.previous, number, regs);
        return;
    }
    case EntryKind::Foreign: {
        // Copy: the handler may install further handlers.
        SimForeignHandler handler = foreigns[entry.foreign].handler;
        FarAddress previous = foreigns[entry.foreign].previous;
        if (handler(regs)) CallAddress(previous, number, regs);
        return;
    }
    }
}

void CallAddress(FarAddress target, uint8_t number, MachineRegisters& regs) {
    if (target.segment == 0 && target.offset == 0) return;
    const Entry* known = EntryAt(Linear(target.segment, target.offset));
    if (!known) {
        // Code the sim does not know: take it for a bare IRET.
        return;
    }
    if (++callDepth > 200) {
        callDepth = 0;
        throw SimFailure("interrupt handlers call each other without end (vector " +
                         std::to_string(number) + ")");
    }
    Entry entry = *known;
    try {
        CallEntry(entry, number, regs);
    } catch (...) {
        --callDepth;
        throw;
    }
    --callDepth;
}

void CallVector(uint8_t number, MachineRegisters& regs) {
    FarAddress target = ReadVector(number);
    if (target.segment == 0 && target.offset == 0) return;
    bool wasOn = S().interruptsOn;
    // INT pushes the flags and clears IF; IRET puts them back.
    regs.flags = static_cast<uint16_t>(wasOn ? (regs.flags | INTERRUPT_FLAG) : (regs.flags & ~INTERRUPT_FLAG));
    S().interruptsOn = false;
    try {
        CallAddress(target, number, regs);
    } catch (...) {
        S().interruptsOn = wasOn;
        throw;
    }
    S().interruptsOn = wasOn;
    if (wasOn) DeliverPendingHardware();
}

}  // namespace sim

using namespace sim;

// ---------------------------------------------------------------------------
// platform/machine.h

void MachineCallInterrupt(uint8_t number, MachineRegisters& regs) { CallVector(number, regs); }

// The handler sees nothing but what the PC's brief call loads, and the
// caller gets nothing else back, so a caller that wants more fails here too.
void MachineCallInterruptBrief(uint8_t number, MachineRegisters& regs) {
    MachineRegisters brief{.ax = regs.ax, .cx = regs.cx, .dx = regs.dx, .ds = regs.ds, .flags = regs.flags};
    CallVector(number, brief);
    regs.ax = brief.ax;
    regs.flags = brief.flags;
}

// Time passes while the program watches the clock: a read of the tick count
// that has already seen the current value lets one tick go by first.
static void NoteProgramRead(uint32_t linear, size_t count) {
    constexpr uint32_t TICKS = 0x46C;
    if (!(linear <= TICKS && linear + count > TICKS)) return;
    uint32_t now = SimTicks();
    if (S().tickSeen && S().tickSeenValue == now) AdvanceTickFromPoll();
    S().tickSeen = true;
    S().tickSeenValue = SimTicks();
}

uint8_t FarPeekByte(uint16_t segment, uint16_t offset) {
    NoteProgramRead(Linear(segment, offset), 1);
    return ReadByteSeen(segment, offset);
}

uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
    NoteProgramRead(Linear(segment, offset), 2);
    return static_cast<uint16_t>(ReadByteSeen(segment, offset) |
                                 (ReadByteSeen(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void FarPokeByte(uint16_t segment, uint16_t offset, uint8_t value) { WriteByteSeen(segment, offset, value); }

void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    WriteByteSeen(segment, offset, static_cast<uint8_t>(value));
    WriteByteSeen(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void FarRead(uint16_t segment, uint16_t offset, void* into, uint16_t count) {
    NoteProgramRead(Linear(segment, offset), count);
    ReadBlock(segment, offset, into, count);
}

void FarWrite(uint16_t segment, uint16_t offset, const void* from, uint16_t count) {
    WriteBlock(segment, offset, from, count);
}

FarAddress NearToFar(const void* object, uint16_t length) {
    uint8_t* p = static_cast<uint8_t*>(const_cast<void*>(object));
    uint32_t want = length == 0 ? 1 : length;
    ++useClock;
    Window* best = nullptr;
    FoundWindow& found = FoundWindowSlot(p);
    if (found.generation == windowsGeneration && found.host == p && found.length == want) {
        best = &windows[found.index];
    } else {
        for (Window& w : windows) {
            if (p >= w.host && p + want <= w.host + w.length) {
                if (!best || w.host == p) best = &w;
                if (w.host == p) break;
            }
        }
        if (best) found = FoundWindow{p, want, windowsGeneration, static_cast<size_t>(best - windows.data())};
    }
    if (best) {
        best->lastUse = useClock;
        return {DATA_SEGMENT, static_cast<uint16_t>(best->offset + (p - best->host))};
    }
    uint32_t offset = 0;
    while (!FindGap(want, offset)) {
        auto victim = windows.end();
        for (auto it = windows.begin(); it != windows.end(); ++it) {
            if (Pinned(*it)) continue;
            if (victim == windows.end() || it->lastUse < victim->lastUse) victim = it;
        }
        if (victim == windows.end()) throw SimFailure("NearToFar: no room left in the data segment");
        windows.erase(victim);
        ++windowsGeneration;
    }
    Window w;
    w.host = p;
    w.offset = offset;
    w.length = want;
    w.lastUse = useClock;
    windows.insert(std::upper_bound(windows.begin(), windows.end(), offset,
                                    [](uint32_t o, const Window& x) { return o < x.offset; }),
                   w);
    ++windowsGeneration;
    return {DATA_SEGMENT, static_cast<uint16_t>(offset)};
}

uint16_t DataSegment() { return DATA_SEGMENT; }
uint16_t ProgramSegmentPrefix() { return PSP_SEGMENT; }
uint16_t ProgramMinimumParagraphs() { return S().minimumParagraphs; }

uint8_t PortIn(uint16_t port) {
    State& s = S();
    switch (port) {
    case 0x60: return s.port60;
    case 0x61: return s.port61;
    case 0x64: return 0x1C;
    case 0x21: return s.picMask;
    case 0x20: return 0;
    case 0x40: case 0x41: case 0x42: {
        // A counter that moves, for code that waits on it.
        static uint8_t counter = 0;
        counter = static_cast<uint8_t>(counter - 7);
        return counter;
    }
    default: return 0xFF;
    }
}

static bool SpeakerOn() { return (S().port61 & 0x03) == 0x03; }

static void ToneStart() {
    SimTone tone;
    tone.divisor = S().pitDivisor;
    tone.startTick = Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT) | (static_cast<uint32_t>(Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT + 2)) << 16);
    tone.endTick = tone.startTick;
    tone.sounding = true;
    S().tones.push_back(tone);
}

static void ToneStop() {
    if (!S().tones.empty() && S().tones.back().sounding) {
        SimTone& tone = S().tones.back();
        tone.sounding = false;
        tone.endTick = Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT) | (static_cast<uint32_t>(Word(BIOS_DATA_SEGMENT, BDA_TICK_COUNT + 2)) << 16);
    }
}

void PortOut(uint16_t port, uint8_t value) {
    State& s = S();
    switch (port) {
    case 0x20:
        if ((value & 0xE0) == 0x20 || value == 0x20) {
            // Non-specific EOI: the highest-priority IRQ in service ends.
            if (s.timerInService) s.timerInService = false;
            else if (s.keyboardInService) s.keyboardInService = false;
        }
        break;
    case 0x21: s.picMask = value; break;
    case 0x43:
        s.pitMode = value;
        if ((value & 0xC0) == 0x80) s.pitLowNext = true;
        break;
    case 0x42:
        if (s.pitLowNext) {
            s.pitLow = value;
            s.pitLowNext = false;
        } else {
            s.pitDivisor = static_cast<uint16_t>(s.pitLow | (value << 8));
            s.pitLowNext = true;
            if (SpeakerOn()) {
                ToneStop();
                ToneStart();
            }
        }
        break;
    case 0x61: {
        bool was = SpeakerOn();
        s.port61 = value;
        bool now = SpeakerOn();
        if (now && !was) ToneStart();
        if (!now && was) ToneStop();
        break;
    }
    default: break;
    }
}

void DisableInterrupts() { SetInterruptsOn(false); }
void EnableInterrupts() { SetInterruptsOn(true); }

void HookInterrupt(uint8_t vector, InterruptHandler handler) {
    Hook& hook = hooks[vector];
    if (hook.active) {
        hook.handler = handler;
        return;
    }
    hook.previous = ReadVector(vector);
    hook.handler = handler;
    hook.active = true;
    WriteVector(vector, {CODE_SEGMENT, static_cast<uint16_t>(HOOK_ENTRY_OFFSET + 4 * vector)});
}

void UnhookInterrupt(uint8_t vector) {
    Hook& hook = hooks[vector];
    if (!hook.active) return;
    WriteVector(vector, hook.previous);
    hook = Hook();
}

// ---------------------------------------------------------------------------
// Test-facing pieces that live with the dispatch.

FarAddress sim::InstallForeignAt(uint8_t vector, SimForeignHandler handler, FarAddress at) {
    Foreign f;
    f.handler = std::move(handler);
    f.previous = ReadVector(vector);
    foreigns.push_back(std::move(f));
    size_t index = foreigns.size() - 1;
    SetEntry(Linear(at.segment, at.offset), Entry{EntryKind::Foreign, vector, index});
    SetByte(at.segment, at.offset, 0xCF);
    WriteVector(vector, at);
    return foreigns[index].previous;
}

FarAddress SimInstallForeignHandler(uint8_t vector, SimForeignHandler handler) {
    Foreign f;
    f.handler = std::move(handler);
    f.previous = ReadVector(vector);
    foreigns.push_back(std::move(f));
    size_t index = foreigns.size() - 1;
    FarAddress at = {FOREIGN_SEGMENT, static_cast<uint16_t>(0x10 * index)};
    SetEntry(Linear(at.segment, at.offset), Entry{EntryKind::Foreign, vector, index});
    SetByte(at.segment, at.offset, 0xCF);
    WriteVector(vector, at);
    return foreigns[index].previous;
}

FarAddress SimVector(uint8_t vector) { return ReadVector(vector); }
void SimSetVector(uint8_t vector, FarAddress address) { WriteVector(vector, address); }
bool SimVectorIsOriginal(uint8_t vector) {
    FarAddress now = ReadVector(vector);
    FarAddress original = OriginalEntry(vector);
    return now.segment == original.segment && now.offset == original.offset;
}

SimRunResult SimRun(const std::function<void()>& body) {
    SimRunResult result;
    S().idleTicks = 0;
    S().idlePolls = 0;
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
        callDepth = 0;
        S().interruptsOn = true;
        S().timerInService = false;
        S().keyboardInService = false;
        S().pendingTicks = 0;
        throw;
    }
    callDepth = 0;
    S().interruptsOn = true;
    S().timerInService = false;
    S().keyboardInService = false;
    S().pendingTicks = 0;
    return result;
}
