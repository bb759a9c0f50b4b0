// Memory as the program and the sim's DOS see it: plain simulated memory, and
// the windows through which the data segment reaches the program's host
// objects.
#include "platform/sim/sim_memory.h"

#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_dos_find.h"
#include "platform/sim/sim_timer.h"

namespace sim {

Memory memory;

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

uint8_t* Mem(uint32_t linear) { return &memory.bytes[linear % MEMORY_BYTES]; }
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

void ReturnPages::operator()(uint8_t* bytes) const { munmap(bytes, MEMORY_BYTES); }

void ResetMemory() {
    memory.bytes.reset();
    void* pages = mmap(nullptr, MEMORY_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    memory.bytes.reset(static_cast<uint8_t*>(pages));
    windows.clear();
    ++windowsGeneration;
    useClock = 0;
}

}  // namespace sim

using namespace sim;

// ---------------------------------------------------------------------------
// platform/machine.h


// Time passes while the program watches the clock: a read of the tick count
// that has already seen the current value lets one tick go by first.
static void NoteProgramRead(uint32_t linear, size_t count) {
    const uint32_t TICKS = Linear(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
    if (!(linear <= TICKS && linear + count > TICKS)) return;
    uint32_t now = SimTicks();
    if (timer.tickSeen && timer.tickSeenValue == now) AdvanceTickFromPoll();
    timer.tickSeen = true;
    timer.tickSeenValue = SimTicks();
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
uint16_t ProgramMinimumParagraphs() { return dos.minimumParagraphs; }
