// Residency: what a machine does to keep the program in memory while it
// sleeps, and to wake it at the hot key. The pc machine keeps it in
// platform/pc/residency.cpp with its kernel in resident_kernel.S; the
// simulated PC in platform/sim/sim_residency.cpp with its kernel in
// sim_resident_kernel.cpp. The assembly kernel includes this file too: its
// facts are plain macros or PC_FACT, the C++ part is hidden from it.
#pragma once

#include "platform/dos_bios.h"

// In the order of the kernel's saved-vector table; each entry names the
// vector in hex as the handler labels spell it (pc_kernel_int08 ...).
// The alternate multiplex interrupt comes last: its entry ends the list of
// hooked interrupts the kernel gives.
#define KERNEL_VECTOR_LIST(V) V(08) V(09) V(10) V(13) V(16) V(21) V(28) V(2d)
#define KERNEL_VECTOR_COUNT 8

// While a copy is resident with its hot key enabled it answers INT 2Dh on the
// multiplex number it took at the first sleep: the install check with this
// signature and description, its hooked interrupts, its hot key, and the
// uninstall, to a sleeping copy: AMIS_YES when it has released its storage,
// given its vectors back and freed its memory; AMIS_UNINSTALL_FAILED when a
// later program has hooked one of its vectors (nothing changed).
#define KERNEL_AMIS_SIGNATURE "KELVORANKELVORAN"
#define KERNEL_AMIS_DESCRIPTION "Disk space pop-up"
#define KERNEL_AMIS_VERSION 0x0100

// The hot-key rule, as the kernel applies it while the program sleeps: the
// make code must be the plan's scan code, unless that is
// HOT_KEY_SHIFTS_ALONE, and the shift flags at 0040:0017 without
// HOT_KEY_NEVER_COMPARED, either Shift counting as both unless the plan
// tells the two apart, must hold the required values in the compared bits. The pc kernel spells it in assembly
// (pc_kernel_hot_key_matches), the C++ part below for the simulated kernel;
// one table of cases (tests/tables/hot_key_cases.h) runs against both.
PC_FACT(uint8_t, HOT_KEY_SHIFTS_ALONE, 0xFF)
PC_FACT(uint8_t, HOT_KEY_NEVER_COMPARED, INSERT_ON)
PC_FACT(uint8_t, HOT_KEY_EITHER_SHIFT, SHIFT_RIGHT | SHIFT_LEFT)

#ifndef __ASSEMBLER__

#include <stdint.h>

// The program's image is everything of it above the small resident
// kernel that stays in memory while it sleeps; the kernel exchanges the image
// with whatever occupies its memory at a wake-up, through the swap storage of
// the plan, and back at the next sleep.
struct ResidentPlan {
    uint8_t hotKeyScan = HOT_KEY_SHIFTS_ALONE;  // the shift combination alone
    uint8_t hotKeyCompared = 0;     // shift bits compared (either Shift counts as both)
    uint8_t hotKeyRequired = 0;     // ... and the values they must have
    uint8_t hotKeyEitherShift = HOT_KEY_EITHER_SHIFT;  // 0: each Shift key counts on its own
    // The hot key as the alternate multiplex interrupt lists it.
    uint16_t amisRequired = 0;
    uint16_t amisDisallowed = 0;
    uint8_t amisNumber = 0;         // the multiplex number the kernel answers on
    uint16_t emsHandle = 0;         // with emsPages > 0: the image goes to these pages
    uint16_t emsPages = 0;
    const char* swapFilePath = nullptr;  // else this hidden file, twice the image
    // Vector tables as memory holds them (offset in the low word, segment in
    // the high word), 256 entries each. The kernel exchanges them with the one
    // in memory at every wake-up and sleep: the program's own, first filled
    // once the kernel has hooked its vectors, is in force while it is awake;
    // the interrupted program's is kept meanwhile.
    uint32_t* ownVectors = nullptr;
    uint32_t* interruptedVectors = nullptr;
};

// The hot-key rule in C++, for the simulated kernel and the program.
inline uint8_t EitherShiftAsBoth(uint8_t shiftBits, uint8_t eitherShift) {
    return (shiftBits & eitherShift) ? static_cast<uint8_t>(shiftBits | eitherShift) : shiftBits;
}
inline bool HotKeyFires(const ResidentPlan& plan, uint8_t shiftFlags, uint8_t scanCode) {
    if (plan.hotKeyScan != HOT_KEY_SHIFTS_ALONE && scanCode != plan.hotKeyScan) return false;
    uint8_t flags = static_cast<uint8_t>(shiftFlags & ~HOT_KEY_NEVER_COMPARED);
    uint8_t state = static_cast<uint8_t>(EitherShiftAsBoth(flags, plan.hotKeyEitherShift) & plan.hotKeyCompared);
    return state == plan.hotKeyRequired;
}
// Shift bits as the alternate multiplex interrupt's shift states: one Shift
// for both becomes "either Shift", and a disallowed Ctrl, Alt or either Shift
// names the left and the right key too.
inline uint16_t AmisShiftStates(uint8_t bits, uint8_t eitherShift, bool disallowed) {
    uint16_t states = bits & ~HOT_KEY_EITHER_SHIFT;
    uint8_t shifts = bits & HOT_KEY_EITHER_SHIFT;
    if (shifts != 0 && eitherShift != 0) {
        states |= AMIS_EITHER_SHIFT;
        if (disallowed) states |= HOT_KEY_EITHER_SHIFT;
    } else {
        states |= shifts;
    }
    if (disallowed && (bits & SHIFT_CTRL)) states |= AMIS_BOTH_CTRL;
    if (disallowed && (bits & SHIFT_ALT)) states |= AMIS_BOTH_ALT;
    return states;
}

// The scan code as the hot-key list gives it: 0 for the shift keys alone.
inline uint8_t AmisScanCode(const ResidentPlan& plan) {
    return plan.hotKeyScan == HOT_KEY_SHIFTS_ALONE ? 0 : plan.hotKeyScan;
}

// The plan's hot key: the shift bits `required` set, those `ignored` not
// compared, and the make code `scanCode` (0: the shift combination alone);
// with `shiftSidesApart` the left and the right Shift are two keys.
inline void PlanHotKey(ResidentPlan& plan, uint8_t required, uint8_t ignored, uint8_t scanCode,
                       bool shiftSidesApart = false) {
    constexpr uint8_t COMPARABLE = static_cast<uint8_t>(~HOT_KEY_NEVER_COMPARED);
    uint8_t eitherShift = shiftSidesApart ? 0 : HOT_KEY_EITHER_SHIFT;
    uint8_t compared = static_cast<uint8_t>(COMPARABLE ^ (EitherShiftAsBoth(ignored, eitherShift) & COMPARABLE));
    plan.hotKeyCompared = compared;
    plan.hotKeyRequired = static_cast<uint8_t>(EitherShiftAsBoth(required, eitherShift) & compared);
    plan.hotKeyEitherShift = eitherShift;
    plan.amisRequired = AmisShiftStates(plan.hotKeyRequired, eitherShift, false);
    plan.amisDisallowed = AmisShiftStates(static_cast<uint8_t>(compared & ~plan.hotKeyRequired), eitherShift, true);
    plan.hotKeyScan = scanCode == 0 ? HOT_KEY_SHIFTS_ALONE : scanCode;
}

// The alternate multiplex interrupt's numbers, from 0: the one a copy of the
// program answers on (its signature), the first free one, and the first whose
// program lists the hot key given (scan code and required shift states, as
// the lists give them), with the address of that program's signature; -1
// where there is none. The pc kernel reads the record at these offsets.
struct MultiplexSurvey {
    uint8_t hotKeyScan = 0;
    uint16_t hotKeyRequired = 0;
    int16_t copy = -1;
    int16_t free = -1;
    int16_t taker = -1;
    uint16_t takerSignatureOffset = 0;
    uint16_t takerSignatureSegment = 0;
};
void MachineSurveyMultiplex(MultiplexSurvey& survey);

// Where the kernel will stay, settled before the image is sized: an upper
// memory block of its own when DOS has one for it (then no conventional
// memory stays in use while the program sleeps), else the start of the
// program's memory. The block is held from here; given back when the program
// ends before its first sleep (nothing when none is held).
void MachineTakeKernelBlock();
void MachineGiveKernelBlockBack();
// Paragraphs of the image that the kernel swaps: from the end of the kernel,
// or with the kernel in upper memory from the PSP, to the end of what the
// program needs.
uint16_t ProgramImageParagraphs();
// The first call makes the program resident and returns at the first wake-up;
// every later call returns to the interrupted program and comes back at the
// next wake-up. The plan is taken at the first call. True at a wake-up; false
// when the first call could not move the image out: the kernel's vectors are
// back and the swap storage is released, nothing stays resident.
bool MachineSleep(const ResidentPlan& plan);
// True when every vector the kernel hooked still leads to the kernel in this
// vector table (nobody hooked them after us).
bool MachineKernelOwnsVectors(const uint32_t* vectors);
// The end while resident: the interrupted program's memory is put back, the
// swap storage released, and control returns to the interrupted program.
// When the kernel still owns its vectors in the interrupted program's table
// (MachineKernelOwnsVectors) they are given back and all its memory freed;
// else it stays as an inert link in the chains that others hooked on top of
// it.
[[noreturn]] void MachineRemoveResident();

#endif
