// Residency on the real PC (platform/residency.h): the program's side of the
// kernel in resident_kernel.S. Everything here runs while the image is in
// memory; it fills the kernel's code-segment data at the first sleep and hands
// over to the kernel's entries.
#include "platform/machine.h"

#include <stddef.h>
#include <string.h>

#include "platform/residency.h"

extern "C" {
// Labels of resident_kernel.S: their addresses are code-segment offsets.
extern char pc_kernel_end[], pc_kernel_storage[], pc_kernel_ems_block[], pc_kernel_ems_block_end[];
extern char pc_kernel_old_vectors[], pc_kernel_indos[], pc_kernel_ems_frame[], pc_kernel_ems_handle[];
extern char pc_kernel_hot_key_scan[];
extern char pc_kernel_enabled[], pc_kernel_swap_path[];
extern char pc_kernel_amis_number[], pc_kernel_amis_hot_key[];
extern char pc_kernel_other_process[], pc_kernel_other_vectors[], pc_kernel_keep_paragraphs[];
#define KERNEL_HANDLER_LABEL(n) extern char pc_kernel_int##n[];
KERNEL_VECTOR_LIST(KERNEL_HANDLER_LABEL)
extern char pc_kernel_ops_first[], pc_kernel_ops_sleep[], pc_kernel_ops_remove[], pc_kernel_high[];
extern char pc_kernel_sleep_entry[];
uint16_t pc_kernel_take_block(uint16_t paragraphs);
void pc_kernel_move_up(uint16_t block);
void pc_kernel_survey(MultiplexSurvey* survey);
extern char __program_paragraphs[];
[[noreturn]] void abort();
uint16_t pc_kernel_sleep(uint16_t operations);
}

namespace {

#define KERNEL_VECTOR_NUMBER(n) 0x##n,
constexpr uint8_t KERNEL_VECTORS[KERNEL_VECTOR_COUNT] = {KERNEL_VECTOR_LIST(KERNEL_VECTOR_NUMBER)};
constexpr uint16_t EMS_BLOCK_LIMIT_BYTES = 160;

constexpr uint16_t PSP_PARAGRAPHS = 16;

// Where pc_kernel_survey reads and writes the record.
static_assert(offsetof(MultiplexSurvey, hotKeyScan) == 0 && offsetof(MultiplexSurvey, hotKeyRequired) == 2 &&
              offsetof(MultiplexSurvey, copy) == 4 && offsetof(MultiplexSurvey, free) == 6 &&
              offsetof(MultiplexSurvey, taker) == 8 && offsetof(MultiplexSurvey, takerSignatureOffset) == 10 &&
              offsetof(MultiplexSurvey, takerSignatureSegment) == 12);

// The kernel keeps the hot key's bytes (scan code, shifts compared, their
// values, either Shift) and its AMIS shift states (required, disallowed) in
// the plan's order.
constexpr uint16_t HOT_KEY_BYTES = 4;
constexpr uint16_t AMIS_SHIFT_STATES_BYTES = 4;
static_assert(offsetof(ResidentPlan, hotKeyEitherShift) == offsetof(ResidentPlan, hotKeyScan) + HOT_KEY_BYTES - 1 &&
              offsetof(ResidentPlan, amisDisallowed) == offsetof(ResidentPlan, amisRequired) + 2);

bool kernelResident = false;
bool coprocessorPresent = false;
// The upper memory block the kernel goes to (its PSP copy's segment), 0: none.
// The kernel's run-once part takes it and moves the kernel there.
uint16_t kernelBlock = 0;
// Where the kernel's code runs once it has moved there; 0 while it is the
// start of the code segment.
uint16_t movedKernelSegment = 0;

uint16_t CodeSegment() {
    uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

uint16_t KernelSegment() { return movedKernelSegment ? movedKernelSegment : CodeSegment(); }

uint16_t Offset(const char* label) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(label)); }

void KernelPokeByte(const char* label, uint8_t value) { FarPokeByte(KernelSegment(), Offset(label), value); }
void KernelPokeWord(const char* label, uint16_t value) { FarPokeWord(KernelSegment(), Offset(label), value); }
void KernelWrite(const char* label, const void* from, uint16_t count) {
    FarWrite(KernelSegment(), Offset(label), from, count);
}

uint16_t Paragraphs(uint16_t bytes) { return static_cast<uint16_t>((bytes + 15u) / 16u); }

uint16_t KernelParagraphs() { return Paragraphs(Offset(pc_kernel_end)); }

#define KERNEL_HANDLER(n) pc_kernel_int##n,
const char* const KERNEL_HANDLERS[KERNEL_VECTOR_COUNT] = {KERNEL_VECTOR_LIST(KERNEL_HANDLER)};

uint32_t KernelHandlerVector(int index) {
    return (static_cast<uint32_t>(KernelSegment()) << 16) | Offset(KERNEL_HANDLERS[index]);
}

void PrepareKernel(const ResidentPlan& plan) {
    uint16_t code = CodeSegment();
    // Where the kernel will run, and the process it does its file work as.
    uint16_t kernelCode = kernelBlock ? static_cast<uint16_t>(kernelBlock + PSP_PARAGRAPHS) : code;
    uint16_t kernelPsp = kernelBlock ? kernelBlock : ProgramSegmentPrefix();
    // The program's call into the kernel; moving it up points it there.
    KernelPokeWord(pc_kernel_sleep_entry + 2, code);
    KernelPokeByte(pc_kernel_high, kernelBlock ? 1 : 0);
    // The kernel's words from pc_kernel_ems_handle on, in its order.
    const uint16_t words[] = {
        plan.emsHandle,
        kernelBlock ? ProgramSegmentPrefix() : static_cast<uint16_t>(code + KernelParagraphs()),  // the image
        ProgramImageParagraphs(),
        kernelPsp,
        DataSegment(),
        Offset(reinterpret_cast<const char*>(plan.ownVectors)),
        Offset(reinterpret_cast<const char*>(plan.interruptedVectors)),
    };
    KernelWrite(pc_kernel_ems_handle, words, sizeof words);
    KernelWrite(pc_kernel_hot_key_scan, &plan.hotKeyScan, HOT_KEY_BYTES);
    KernelPokeByte(pc_kernel_amis_number, plan.amisNumber);
    KernelPokeByte(pc_kernel_amis_hot_key, AmisScanCode(plan));
    KernelWrite(pc_kernel_amis_hot_key + 1, &plan.amisRequired, AMIS_SHIFT_STATES_BYTES);
    // What the kernel keeps of itself: with expanded memory its exchange in
    // place of the file's part, with the file nothing beyond its path.
    uint16_t keptBytes = 0;
    if (plan.emsPages > 0) {
        MachineRegisters regs;
        regs.ax = EMS_PAGE_FRAME << 8;
        MachineCallInterrupt(EXPANDED_MEMORY_SERVICE, regs);
        KernelPokeWord(pc_kernel_ems_frame, regs.bx);
        uint8_t block[EMS_BLOCK_LIMIT_BYTES] = {};
        uint16_t blockBytes = static_cast<uint16_t>(Offset(pc_kernel_ems_block_end) - Offset(pc_kernel_ems_block));
        if (blockBytes > EMS_BLOCK_LIMIT_BYTES) abort();  // a kernel whose exchange outgrew the buffer
        FarRead(code, Offset(pc_kernel_ems_block), block, blockBytes);
        FarWrite(code, Offset(pc_kernel_storage), block, blockBytes);
        keptBytes = static_cast<uint16_t>(Offset(pc_kernel_storage) + blockBytes);
    } else {
        KernelPokeWord(pc_kernel_other_process, kernelPsp);
        KernelPokeWord(pc_kernel_other_vectors + 2, kernelCode);
        KernelPokeWord(pc_kernel_other_vectors + 6, kernelCode);
        uint16_t pathBytes = static_cast<uint16_t>(strlen(plan.swapFilePath) + 1);
        KernelWrite(pc_kernel_swap_path, plan.swapFilePath, pathBytes);
        keptBytes = static_cast<uint16_t>(Offset(pc_kernel_swap_path) + pathBytes);
    }
    KernelPokeWord(pc_kernel_keep_paragraphs, static_cast<uint16_t>(16 + Paragraphs(keptBytes)));
    MachineRegisters regs;
    regs.ax = DOS_INDOS_ADDRESS << 8;
    MachineCallInterrupt(DOS_INTERRUPT, regs);
    const uint16_t indos[] = {regs.bx, regs.es};
    KernelWrite(pc_kernel_indos, indos, sizeof indos);
    coprocessorPresent = (FarPeekWord(BIOS_DATA_SEGMENT, BDA_EQUIPMENT) & EQUIPMENT_COPROCESSOR) != 0;
    if (kernelBlock) {
        pc_kernel_move_up(kernelBlock);
        movedKernelSegment = static_cast<uint16_t>(kernelBlock + PSP_PARAGRAPHS);
    }
}

void HookKernelVectors() {
    DisableInterrupts();
    for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i) {
        uint16_t at = static_cast<uint16_t>(KERNEL_VECTORS[i] * 4u);
        KernelPokeWord(pc_kernel_old_vectors + 4 * i, FarPeekWord(0, at));
        KernelPokeWord(pc_kernel_old_vectors + 4 * i + 2, FarPeekWord(0, static_cast<uint16_t>(at + 2)));
        uint32_t handler = KernelHandlerVector(i);
        FarPokeWord(0, at, static_cast<uint16_t>(handler));
        FarPokeWord(0, static_cast<uint16_t>(at + 2), static_cast<uint16_t>(handler >> 16));
    }
    KernelPokeByte(pc_kernel_enabled, 1);
    EnableInterrupts();
}

// The vectors the kernel replaced, put back.
void UnhookKernelVectors() {
    uint16_t code = KernelSegment();
    DisableInterrupts();
    for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i) {
        uint16_t at = static_cast<uint16_t>(KERNEL_VECTORS[i] * 4u);
        FarPokeWord(0, at, FarPeekWord(code, static_cast<uint16_t>(Offset(pc_kernel_old_vectors) + 4 * i)));
        FarPokeWord(0, static_cast<uint16_t>(at + 2),
                    FarPeekWord(code, static_cast<uint16_t>(Offset(pc_kernel_old_vectors) + 4 * i + 2)));
    }
    KernelPokeByte(pc_kernel_enabled, 0);
    EnableInterrupts();
}

// The image could not be written at the first sleep: nothing stays.
void AbandonResidency(const ResidentPlan& plan) {
    UnhookKernelVectors();
    MachineRegisters regs;
    if (plan.emsPages > 0) {
        regs.ax = EMS_FREE_PAGES << 8;
        regs.dx = plan.emsHandle;
        MachineCallInterrupt(EXPANDED_MEMORY_SERVICE, regs);
    } else {
        regs.ax = DOS_DELETE_FILE << 8;
        FarAddress path = NearToFar(plan.swapFilePath, KERNEL_SWAP_PATH_BYTES);
        regs.ds = path.segment;
        regs.dx = path.offset;
        MachineCallInterrupt(DOS_INTERRUPT, regs);
    }
    MachineGiveKernelBlockBack();
    kernelResident = false;
}

}  // namespace

void MachineTakeKernelBlock() {
    if (!kernelBlock) kernelBlock = pc_kernel_take_block(static_cast<uint16_t>(PSP_PARAGRAPHS + KernelParagraphs()));
}

void MachineGiveKernelBlockBack() {
    if (!kernelBlock) return;
    MachineRegisters regs;
    regs.ax = DOS_FREE_MEMORY << 8;
    regs.es = kernelBlock;
    MachineCallInterrupt(DOS_INTERRUPT, regs);
    kernelBlock = 0;
    movedKernelSegment = 0;
}

uint16_t ProgramImageParagraphs() {
    uint16_t program = Offset(__program_paragraphs);
    return kernelBlock ? program : static_cast<uint16_t>(program - PSP_PARAGRAPHS - KernelParagraphs());
}

bool MachineSleep(const ResidentPlan& plan) {
    if (kernelResident) {
        pc_kernel_sleep(Offset(pc_kernel_ops_sleep));
        return true;
    }
    PrepareKernel(plan);
    HookKernelVectors();
    DisableInterrupts();
    FarRead(0, 0, plan.ownVectors, 256 * sizeof(uint32_t));
    EnableInterrupts();
    kernelResident = true;
    if (pc_kernel_sleep(Offset(pc_kernel_ops_first)) == 0) {
        AbandonResidency(plan);
        return false;
    }
    return true;
}

bool MachineKernelOwnsVectors(const uint32_t* vectors) {
    for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i) {
        if (vectors[KERNEL_VECTORS[i]] != KernelHandlerVector(i)) return false;
    }
    return true;
}

void MachineRemoveResident() {
    pc_kernel_sleep(Offset(pc_kernel_ops_remove));
    __builtin_unreachable();
}

void MachineSaveCoprocessor(uint8_t* area) {
    if (!coprocessorPresent) return;
    asm volatile("fnsave (%0)\n\tfwait" ::"r"(area) : "memory");
}

void MachineRestoreCoprocessor(const uint8_t* area) {
    if (!coprocessorPresent) return;
    asm volatile("frstor (%0)" ::"r"(area) : "memory");
}

void MachineSurveyMultiplex(MultiplexSurvey& survey) { pc_kernel_survey(&survey); }
