// The program's DOS memory block: the one that starts at its PSP, which the
// resident arrangement owns once the program sleeps.
#include "services/residency/program_memory.h"

#include "services/dos/dos_call.h"
#include "services/residency/resident.h"
#include "services/runtime/fatal_error.h"

namespace {

constexpr uint16_t MCB_SIZE_PARAGRAPHS = 3;

// DOS keeps the block's size only in its memory control block, the
// paragraph before the PSP; there is no call that reports it.
uint16_t BlockParagraphs() {
    uint16_t psp = ProgramSegmentPrefix();
    return FarPeekWord(static_cast<uint16_t>(psp - 1), MCB_SIZE_PARAGRAPHS);
}

// The dynamic area is what the block holds beyond the program's minimum
// (code, data with the text storage, stack): what could be given back.
int32_t DynamicAreaBytes() {
    int32_t spare = static_cast<int32_t>(BlockParagraphs()) - ProgramMinimumParagraphs();
    return spare > 0 ? spare * 16 : 0;
}

bool Resize(uint16_t paragraphs, MachineRegisters& regs) {
    regs = MachineRegisters{.bx = paragraphs, .es = ProgramSegmentPrefix()};
    return DosCall(DOS_RESIZE_MEMORY, regs);
}

}  // namespace

// Paragraphs are counted away from zero, so any non-zero change moves the
// block by at least one. A failed growth answers with the largest size DOS
// can give (in BX), which is then taken. While resident the block belongs
// to the resident part's arrangement and is left alone.
int32_t ResizeProgramMemory(int32_t change) {
    if (change == 0 || ProgramIsResident()) return DynamicAreaBytes();
    int32_t magnitude = change < 0 ? -(change / 16) + (change % 16 != 0) : change / 16 + (change % 16 != 0);
    int32_t current = BlockParagraphs();
    int32_t wanted = change < 0 ? current - magnitude : current + magnitude;
    int32_t minimum = ProgramMinimumParagraphs();
    if (wanted < minimum) wanted = minimum;
    if (wanted > 0xFFFF) wanted = 0xFFFF;
    if (wanted != current) {
        MachineRegisters regs;
        if (!Resize(static_cast<uint16_t>(wanted), regs)) {
            if (wanted < current || criticalErrorCondition != 0 || regs.ax != DOS_INSUFFICIENT_MEMORY) FailDosCall(regs);
            uint16_t offered = regs.bx;
            if (offered > current) {
                MachineRegisters retry;
                if (!Resize(offered, retry)) FailDosCall(retry);
            }
        }
    }
    return DynamicAreaBytes();
}
