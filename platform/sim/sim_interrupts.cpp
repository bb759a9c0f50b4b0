// The interrupt vectors and the dispatch through them: the sim's own BIOS and
// DOS entries, the program's hooks and other programs' handlers.
#include "platform/sim/sim_interrupts.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/sim_bios.h"
#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_ems.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_timer.h"
#include "platform/sim/sim_video.h"

namespace sim {

// Runs whatever handler an interrupt vector points at in simulated memory. A call reads the
// vector, looks its address up in `entries` and lands in a native BIOS or DOS routine, a program
// hook or a foreign handler; hooks and foreign handlers can pass the call on to the address they
// replaced. ResetInterrupts has to run first, since it registers the addresses that hooks and
// original vectors use. Calls share the nesting count and the processor's interrupt flag, which is
// off while a handler runs and is put back afterwards.
Processor processor;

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
    // False records a miss, so repeated calls to an unknown address also skip the map lookup.
    bool known = false;
    Entry entry;
};
constexpr size_t ENTRY_CACHE_SLOTS = 256;
std::array<CachedEntry, ENTRY_CACHE_SLOTS> entryCache;
// Starts above the slots' default generation of 0, so an unused slot is not taken for a hit on
// linear address 0.
uint32_t entriesGeneration = 1;

void SetEntry(uint32_t linear, const Entry& entry) {
    entries[linear] = entry;
    ++entriesGeneration;
}

// The entry at `linear`, or nullptr for code the sim does not know.
const Entry* EntryAt(uint32_t linear) {
    // The top 8 bits of the wrapped 32-bit product choose the slot: linear address 1 gives 0x9E,
    // slot 158.
    CachedEntry& slot = entryCache[((linear * 0x9E3779B1u) >> 24) % ENTRY_CACHE_SLOTS];
    if (slot.generation != entriesGeneration || slot.linear != linear) {
        auto it = entries.find(linear);
        slot.linear = linear;
        slot.generation = entriesGeneration;
        slot.known = it != entries.end();
        if (slot.known) slot.entry = it->second;
    }
    // The pointer leads into the cache slot, so a later lookup that falls on the same slot
    // overwrites what it points at.
    return slot.known ? &slot.entry : nullptr;
}

std::array<Hook, 256> hooks;
std::vector<Foreign> foreigns;
int callDepth = 0;

NativeHandler OriginalHandler(uint8_t vector) {
    switch (vector) {
    case TIMER_INTERRUPT: return BiosTimer;
    case KEYBOARD_INTERRUPT: return BiosKeyboardHardware;
    case VIDEO_SERVICE: return BiosVideo;
    case 0x11: return BiosEquipment;
    case 0x12: return BiosMemorySize;
    case KEYBOARD_SERVICE: return BiosKeyboard;
    case DOS_INTERRUPT: return DosFunction;
    case DOS_CRITICAL_ERROR_INTERRUPT: return DosCriticalErrorDefault;
    case DOS_IDLE_INTERRUPT: return DosIdle;
    case MULTIPLEX_SERVICE: return DosMultiplex;
    case EXPANDED_MEMORY_SERVICE: return EmsFunction;
    default: return nullptr;
    }
}

}  // namespace

// Adds the vector number to a base offset, so each vector has an address of its own and dispatch
// can tell from the address which vector was meant. The answer for the EMS vector depends on
// `ems.present` at the time of the call.
FarAddress OriginalEntry(uint8_t number) {
    if (number == EXPANDED_MEMORY_SERVICE && ems.present) return {EMS_SEGMENT, EMS_ENTRY_OFFSET};
    if (number >= 0x20 && number <= 0x2F) return {DOS_SEGMENT, static_cast<uint16_t>(DOS_ENTRY_OFFSET + number)};
    return {BIOS_SEGMENT, static_cast<uint16_t>(BIOS_ENTRY_OFFSET + number)};
}

// Vectors are four bytes, offset first and then segment, low byte first: vector 0x21 lies at 0x84.
// Reading memory each time means that a direct write to the table takes effect too.
FarAddress ReadVector(uint8_t number) {
    const uint8_t* v = memory.bytes.get() + number * 4u;
    return {static_cast<uint16_t>(v[2] | (v[3] << 8)), static_cast<uint16_t>(v[0] | (v[1] << 8))};
}

void WriteVector(uint8_t number, FarAddress address) {
    SetWord(0, static_cast<uint16_t>(number * 4), address.offset);
    SetWord(0, static_cast<uint16_t>(number * 4 + 2), address.segment);
}

bool InterruptsOn() { return processor.interruptsOn; }
void SetInterruptsOn(bool on) {
    bool was = processor.interruptsOn;
    processor.interruptsOn = on;
    // Only a change from off to on delivers what is waiting; the flag is already set by then, so
    // the delivered handlers see interrupts on.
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
        // Hook addresses lie 4 bytes apart, so vector 9 gets HOOK_ENTRY_OFFSET + 36. Registering
        // all 256 here leaves HookInterrupt nothing to do but write the vector.
        FarAddress hook = {CODE_SEGMENT, static_cast<uint16_t>(HOOK_ENTRY_OFFSET + 4 * n)};
        SetEntry(Linear(hook.segment, hook.offset), Entry{EntryKind::Hook, v, 0});
        SetByte(hook.segment, hook.offset, 0xCF);
    }
    // The EMS vector also has an entry when the driver is absent (a BIOS IRET).
    FarAddress bios67 = {BIOS_SEGMENT, static_cast<uint16_t>(BIOS_ENTRY_OFFSET + 0x67)};
    SetEntry(Linear(bios67.segment, bios67.offset), Entry{EntryKind::Original, 0x67, 0});
    FarAddress emsEntry = {EMS_SEGMENT, EMS_ENTRY_OFFSET};
    // Both addresses for 0x67 are known whatever `ems.present` says, because CallEntry decides at
    // call time whether the driver answers.
    SetEntry(Linear(emsEntry.segment, emsEntry.offset), Entry{EntryKind::Original, 0x67, 0});
    // Vectors that hold data, not code, in a real PC.
    WriteVector(0x1D, {0, 0});
    // These writes must follow the loop, which gave the same vectors a code address. Calls through
    // 0:0 return without doing anything.
    WriteVector(DISK_PARAMETERS_VECTOR, {0, 0});
    WriteVector(0x1F, {0, 0});
    WriteVector(0x43, {0, 0});
}

static void CallEntry(const Entry& entry, uint8_t number, MachineRegisters& regs) {
    switch (entry.kind) {
    case EntryKind::Original: {
        NativeHandler h = OriginalHandler(entry.vector);
        if (entry.vector == EXPANDED_MEMORY_SERVICE && !ems.present) h = nullptr;
        // A vector without a native routine behaves like a bare IRET and leaves the registers
        // alone.
        if (h) h(regs);
        return;
    }
    case EntryKind::Hook: {
        Hook& hook = hooks[entry.vector];
        if (hook.active && hook.handler) {
            // HANDLER_DONE ends the chain here; otherwise the call goes on to the address saved
            // when the hook was set.
            if (hook.handler(regs) == HANDLER_DONE) return;
        }
        CallAddress(hook.previous, number, regs);
        return;
    }
    case EntryKind::Foreign: {
        // Copy: the handler may install further handlers.
        SimForeignHandler handler = foreigns[entry.foreign].handler;
        // Copied before the call as well, because adding to `foreigns` can move its elements.
        FarAddress previous = foreigns[entry.foreign].previous;
        // A true result passes the call on to the replaced address, with the registers as the
        // handler left them.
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
    // Stops handlers that chain back to each other before they exhaust the real stack: 200 nested
    // calls are let through and the 201st raises SimFailure.
    if (++callDepth > 200) {
        callDepth = 0;
        throw SimFailure("interrupt handlers call each other without end (vector " +
                         std::to_string(number) + ")");
    }
    // Copied because calls nested inside this one can refill the cache slot that `known` points
    // into.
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
    // An empty vector returns before the flags in `regs` are touched.
    if (target.segment == 0 && target.offset == 0) return;
    bool wasOn = processor.interruptsOn;
    // INT pushes the flags and clears IF; IRET puts them back.
    regs.flags = static_cast<uint16_t>(wasOn ? (regs.flags | INTERRUPT_FLAG) : (regs.flags & ~INTERRUPT_FLAG));
    // Handlers run with interrupts off, but `regs.flags` still carries the caller's setting, which
    // BiosKeyboard uses while it waits for a key.
    processor.interruptsOn = false;
    try {
        CallAddress(target, number, regs);
    } catch (...) {
        processor.interruptsOn = wasOn;
        throw;
    }
    processor.interruptsOn = wasOn;
    // Hardware interrupts that came up during the handler are delivered now, provided the caller
    // had interrupts on.
    if (wasOn) DeliverPendingHardware();
}

void ForgetCallDepth() { callDepth = 0; }

FarAddress InstallForeignAt(uint8_t vector, SimForeignHandler handler, FarAddress at) {
    Foreign f;
    f.handler = std::move(handler);
    // Must be read before WriteVector below, or the handler would chain to itself.
    f.previous = ReadVector(vector);
    foreigns.push_back(std::move(f));
    size_t index = foreigns.size() - 1;
    SetEntry(Linear(at.segment, at.offset), Entry{EntryKind::Foreign, vector, index});
    SetByte(at.segment, at.offset, 0xCF);
    WriteVector(vector, at);
    // Read back through the index, because `f` has been moved from.
    return foreigns[index].previous;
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

void DisableInterrupts() { SetInterruptsOn(false); }
void EnableInterrupts() { SetInterruptsOn(true); }

void HookInterrupt(uint8_t vector, InterruptHandler handler) {
    Hook& hook = hooks[vector];
    // A second hook on the vector swaps the handler and keeps `previous`. Reading the vector again
    // could return the hook's own address, and the chain would then loop.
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
    // Without this check, unhooking a vector that was not hooked would overwrite it with a
    // `previous` that was never saved.
    if (!hook.active) return;
    WriteVector(vector, hook.previous);
    hook = Hook();
}

// ---------------------------------------------------------------------------
// Test-facing

FarAddress SimInstallForeignHandler(uint8_t vector, SimForeignHandler handler) {
    Foreign f;
    f.handler = std::move(handler);
    f.previous = ReadVector(vector);
    foreigns.push_back(std::move(f));
    size_t index = foreigns.size() - 1;
    // Each handler gets an address of its own, 0x10 bytes apart: index 2 lies at offset 0x20. The
    // index also counts handlers placed by InstallForeignAt.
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
    // Segment and offset are compared separately, so another segment:offset pair for the same
    // linear address counts as changed.
    return now.segment == original.segment && now.offset == original.offset;
}
