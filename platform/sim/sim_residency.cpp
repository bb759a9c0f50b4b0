// Residency on the simulated PC (platform/residency.h), and what tests see
// of it: the first sleep installs the kernel and keeps only the PSP and the
// kernel in DOS memory; every sleep sends the image out and runs the
// interrupted program until the next wake-up.
#include "platform/sim/sim_residency.h"

#include <string.h>

#include "platform/sim/sim_foreground.h"
#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_resident_kernel.h"
#include "platform/sim/sim_memory.h"
#include "platform/sim/sim_swap.h"

namespace sim {

// The program's sleep is a call that returns at the next wake-up. `MachineSleep` installs the
// kernel the first time and on later calls undoes the activation step by step, then lets the
// interrupted program run and takes the vectors back when woken. The shared `kernel` record
// carries the plan, the handlers and the awake and removed flags between these steps.
// `MachineRemoveResident` follows a similar path out but does not expect to come back, and the
// multiplex survey looks for other resident programs through interrupt calls.
bool ImageHolds(FarAddress address) {
    if (!kernel.installed || !kernel.awake) return false;
    uint32_t linear = Linear(address.segment, address.offset);
    return linear >= Linear(IMAGE_SEGMENT, 0) && linear < Linear(IMAGE_SEGMENT, 0) + ImageBytes();
}

void ResetResident() {
    // Goes before the kernel is cleared, since a suspended program still unwinds through hooks
    // that use its state.
    ResetForeground();
    kernel = Kernel();
}

}  // namespace sim

using namespace sim;

// ---------------------------------------------------------------------------
// platform/machine.h

// The simulated PC has no upper memory: the kernel stays below the image.
namespace {

// Sends the number in AH and the function in AL, with the other registers cleared, and returns AL.
// The caller finds the rest of the answer, such as pointers, in `regs`.
uint8_t AskMultiplex(uint16_t number, uint8_t function, MachineRegisters& regs) {
    regs = MachineRegisters();
    regs.ax = static_cast<uint16_t>(number << 8 | function);
    CallVector(ALTERNATE_MULTIPLEX_SERVICE, regs);
    return static_cast<uint8_t>(regs.ax);
}

bool ListsHotKey(uint16_t number, const MultiplexSurvey& survey) {
    MachineRegisters regs;
    if (AskMultiplex(number, AMIS_HOT_KEYS, regs) != AMIS_YES) return false;
    const uint8_t* list = Mem(Linear(regs.dx, regs.bx));
    for (int key = 0; key < list[AMIS_HOT_KEY_COUNT_AT]; ++key) {
        const uint8_t* entry = list + AMIS_HOT_KEYS_AT + key * AMIS_HOT_KEY_BYTES;
        // Byte 0 is the scan code, bytes 1 and 2 the required shift flags, low byte first: 0x0C,
        // 0x00 reads as 0x000C.
        if (entry[0] == survey.hotKeyScan && (entry[1] | entry[2] << 8) == survey.hotKeyRequired) return true;
    }
    return false;
}

}  // namespace

void MachineSurveyMultiplex(MultiplexSurvey& survey) {
    // The counter is 16 bits wide because a byte could never exceed 0xFF and the loop would not
    // end.
    for (uint16_t number = 0; number <= 0xFF; ++number) {
        MachineRegisters regs;
        uint8_t answer = AskMultiplex(number, AMIS_INSTALLATION_CHECK, regs);
        // A negative field means nothing found yet, so the lowest free number is kept.
        if (answer == 0 && survey.free < 0) survey.free = static_cast<int16_t>(number);
        if (answer != AMIS_YES) continue;
        if (memcmp(Mem(Linear(regs.dx, regs.di)), KERNEL_AMIS_SIGNATURE, AMIS_SIGNATURE_BYTES) == 0) {
            survey.copy = static_cast<int16_t>(number);
        } else if (survey.taker < 0 && ListsHotKey(number, survey)) {
            survey.taker = static_cast<int16_t>(number);
            survey.takerSignatureOffset = regs.di;
            survey.takerSignatureSegment = regs.dx;
        }
    }
}

void MachineTakeKernelBlock() {}
void MachineGiveKernelBlockBack() {}

uint16_t ProgramImageParagraphs() {
    uint16_t minimum = ProgramMinimumParagraphs();
    // The minimum includes the kernel's paragraphs. A minimum of 0x1040 less 0x40 leaves 0x1000;
    // one no larger than the kernel gives 0 instead of wrapping.
    return minimum > KERNEL_PARAGRAPHS ? static_cast<uint16_t>(minimum - KERNEL_PARAGRAPHS) : 0;
}

static constexpr size_t VECTOR_TABLE_BYTES = 256 * sizeof(uint32_t);

static void Install(const ResidentPlan& plan) {
    kernel.plan = plan;
    kernel.swapPath = plan.swapFilePath ? plan.swapFilePath : "";
    kernel.imageParagraphs = ProgramImageParagraphs();
    uint32_t standIn = ImageBytes() > 16 ? ImageBytes() - 16 : 0;
    kernel.standInBytes = static_cast<uint16_t>(standIn < STAND_IN_LIMIT_BYTES ? standIn : STAND_IN_LIMIT_BYTES);

    MachineRegisters regs;
    regs.ax = DOS_INDOS_ADDRESS << 8;
    KernelDos(regs);
    kernel.inDos = {regs.es, regs.bx};
    // DOS keeps its critical-error flag in the byte just before InDOS.
    kernel.criticalError = {regs.es, static_cast<uint16_t>(regs.bx - 1)};
    // Must exist before the image moves out, because the kernel's file calls point the
    // critical-error vector at it.
    kernel.failStub = InstallFailStub();

    for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i) {
        kernel.handlers[i] = KernelEntry(KERNEL_VECTORS[i]);
        kernel.previous[i] = InstallForeignAt(KERNEL_VECTORS[i], KERNEL_HANDLERS[i], kernel.handlers[i]);
    }
    // Copied after the hooks are in, so the program's own table already contains the kernel's
    // handlers when it is restored at a wake-up.
    ReadBlock(0, 0, plan.ownVectors, VECTOR_TABLE_BYTES);
    kernel.installed = true;
    kernel.awake = true;  // until the image is out
    MoveImageOutFirst();

    // What DOS does at function 31h: the block shrinks to the resident part
    // and the parent becomes the current process again, with its DTA.
    regs = MachineRegisters();
    regs.ax = DOS_RESIZE_MEMORY << 8;
    regs.es = PSP_SEGMENT;
    regs.bx = KERNEL_PARAGRAPHS;
    KernelDos(regs);
    // Offset 16h of the PSP holds the parent's segment.
    uint16_t parent = Word(PSP_SEGMENT, 0x16);
    regs = MachineRegisters();
    regs.ax = DOS_SET_PROCESS << 8;
    regs.bx = parent;
    KernelDos(regs);
    regs = MachineRegisters();
    regs.ax = DOS_SET_TRANSFER_ADDRESS << 8;
    regs.ds = parent;
    regs.dx = PSP_COMMAND_TAIL;
    KernelDos(regs);
    kernel.awake = false;
    StartForeground();
}

// The program's vectors out, the interrupted program's in (and back at a wake).
static void GiveVectorsBack() {
    // Saved before being overwritten, so vectors the program changed while awake return at its
    // next wake-up.
    ReadBlock(0, 0, kernel.plan.ownVectors, VECTOR_TABLE_BYTES);
    WriteBlock(0, 0, kernel.plan.interruptedVectors, VECTOR_TABLE_BYTES);
}

static void TakeVectors() {
    // Read afresh at each wake-up, since the interrupted program may have hooked vectors while it
    // ran.
    ReadBlock(0, 0, kernel.plan.interruptedVectors, VECTOR_TABLE_BYTES);
    WriteBlock(0, 0, kernel.plan.ownVectors, VECTOR_TABLE_BYTES);
}

bool MachineSleep(const ResidentPlan& plan) {
    if (!kernel.installed) {
        Install(plan);
    } else {
        // Interrupts stay off until the last step restores their saved state: a tick in between
        // would meet vectors and memory only half exchanged.
        processor.interruptsOn = false;
        GiveVectorsBack();
        SendImageOut();
        // Follows the file calls of the exchange, which could otherwise change the DOS error the
        // interrupted program will ask for.
        GiveErrorBack();
        kernel.awake = false;
        // Only after the image is out, because the mouse handler given back lies in the memory the
        // image occupied.
        SwapMouseHandler();
        RestoreInterruptedProcessor();
    }
    // Returns only at a wake-up; when the interrupted program has finished, the run ends here by
    // an exception.
    RunInterruptedProgram();
    TakeVectors();
    return true;
}

bool MachineKernelOwnsVectors(const uint32_t* vectors) {
    if (!kernel.installed) return false;
    for (int i = 0; i < KERNEL_VECTOR_COUNT; ++i) {
        // One differing entry is enough for false: a later program has hooked that vector, and
        // restoring the old one would cut it off.
        if (vectors[KERNEL_VECTORS[i]] != VectorWord(kernel.handlers[i])) return false;
    }
    return true;
}

void MachineRemoveResident() {
    // Judged on the interrupted program's table, the one about to go live. If a later program
    // hooked in, the kernel's vectors and memory stay, and its hooks only pass interrupts on.
    bool unhook = MachineKernelOwnsVectors(kernel.plan.interruptedVectors);
    processor.interruptsOn = false;
    WriteBlock(0, 0, kernel.plan.interruptedVectors, VECTOR_TABLE_BYTES);
    // Brings back the interrupted program's bytes before giving up the storage that holds them.
    ReleaseSwapStorage();
    kernel.awake = false;
    SwapMouseHandler();
    kernel.removed = true;
    if (unhook) GiveKernelVectorsBack();
    GiveErrorBack();
    RestoreInterruptedProcessor();
    // Normally leaves by the exception that ends the run; coming back means a wake-up after the
    // removal, reported as a failure.
    RunInterruptedProgram();
    throw SimFailure("the removed program was woken");
}

void MachineSaveCoprocessor(uint8_t* area) {}
void MachineRestoreCoprocessor(const uint8_t* area) {}

// ---------------------------------------------------------------------------
// Test-facing

bool SimIsResident() { return kernel.installed && !kernel.removed; }
int SimWakeUps() { return kernel.wakes; }

bool SimImageTouched() { return kernel.imageTouched; }

uint16_t SimImageSegment() { return IMAGE_SEGMENT; }
int SimDroppedWakeUps() { return kernel.dropped; }
uint16_t SimKernelParagraphs() { return KERNEL_PARAGRAPHS; }
