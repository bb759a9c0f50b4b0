// Resident pop-up services: the hot-key rule, the choice of swap storage at
// the first sleep, and what is saved for the interrupted program around every
// activation. The kernel that stays in memory and exchanges the image is the
// machine's (MachineSleep); everything it is handed is decided here.
#include "services/residency/resident.h"

#include <string.h>

#include "platform/machine.h"
#include "services/console/bios_call.h"
#include "services/dos/dos_call.h"
#include "services/dos/dos_files.h"
#include "services/dos/dos_process.h"
#include "services/dos/dos_services.h"
#include "services/runtime/fatal_error.h"
#include "services/runtime/text_functions.h"

namespace {

constexpr uint16_t SWAP_WRITE_BYTES = 32768;
constexpr uint16_t VECTOR_COUNT = 256;
// Bytes of the keyboard buffer kept: eight times the BIOS's own.
constexpr uint16_t TYPE_AHEAD_LIMIT = 256;
// The mouse driver's whole state: DOSBox 0.74's asks 496 bytes, CuteMouse's 172.
constexpr uint16_t MOUSE_STATE_BYTES = 512;

// All zero at the start, so that the record takes no room in the file.
struct ResidentState {
    bool resident = false;
    bool swapStorageReady = false;  // set up before the first sleep
    char swapPath[80] = {};
    uint32_t ownVectors[VECTOR_COUNT] = {};
    // The interrupted program's, while an activation runs.
    uint32_t interruptedVectors[VECTOR_COUNT] = {};
    FarAddress interruptedDta;
    uint16_t interruptedProcess = 0;
    uint8_t interruptedCoprocessor[COPROCESSOR_STATE_BYTES] = {};
    uint8_t typeAhead[TYPE_AHEAD_LIMIT] = {};  // the BIOS buffer's bytes,
    uint16_t typeAheadBytes = 0;               // ... as many (0: not taken)
    uint16_t typeAheadEnds[2] = {};            // ... and its head and tail
    uint8_t interruptedBreakCheck = 0;
    bool mousePresent = false;
    uint16_t mouseStateBytes = 0;  // 0: the driver's state is not kept here
    uint8_t mouseState[MOUSE_STATE_BYTES] = {};
};

ResidentState residentState;
// Apart from the state: its hot-key default is not zero.
ResidentPlan residentPlan;

// An expanded-memory manager announces itself by its device name in the
// segment its vector points into.
bool ExpandedMemoryPresent() {
    static const char DEVICE_NAME[] = "EMMXXXX0";
    uint16_t segment = FarPeekWord(0, EXPANDED_MEMORY_SERVICE * 4 + 2);
    if (segment == 0) return false;
    char name[8] = {};
    FarRead(segment, 0x000A, name, 8);
    return memcmp(name, DEVICE_NAME, 8) == 0;
}

// Allocates the image's pages: true on success with the plan filled in.
bool TakeExpandedMemory(uint16_t imageParagraphs) {
    if (!ExpandedMemoryPresent()) return false;
    MachineRegisters regs;
    BiosCall(EXPANDED_MEMORY_SERVICE, EMS_VERSION, regs);  // BCD in AL
    if ((regs.ax & 0xFF00) != 0 || (regs.ax & 0x00FF) < 0x30) return false;
    uint16_t pages = static_cast<uint16_t>((imageParagraphs + EMS_PAGE_PARAGRAPHS - 1) / EMS_PAGE_PARAGRAPHS);
    regs = MachineRegisters{.bx = pages};
    BiosCall(EXPANDED_MEMORY_SERVICE, EMS_ALLOCATE_PAGES, regs);
    if ((regs.ax & 0xFF00) != 0) return false;
    residentPlan.emsHandle = regs.dx;
    residentPlan.emsPages = pages;
    return true;
}

void DeleteSwapFile() {
    MachineRegisters regs;
    SetDsDx(regs, residentState.swapPath, sizeof residentState.swapPath);
    DosCall(DOS_DELETE_FILE, regs);
}

// The letter of a path that begins with a drive letter, ":" and "\"; any
// other path is fatal error 64.
uint8_t SwapDriveLetter(const Text& swapPath) {
    int16_t length = swapPath.Length();
    uint8_t letter = length > 0 ? UpperAscii(swapPath.At(0)) : 0;
    if (length < 3 || swapPath.At(1) != ':' || swapPath.At(2) != '\\' || letter < 'A' || letter > 'Z') {
        FatalError(ERROR_BAD_FILE_NAME);
    }
    if (length >= static_cast<int16_t>(sizeof residentState.swapPath)) FatalError(ERROR_BAD_FILE_NAME);
    return letter;
}

// Room for `bytes` on the drive: NoDrive, NoRoom or None. Asked first, so
// that a disk too small is told as such and never half filled.
SwapFailure RoomOnDrive(uint8_t letter, uint32_t bytes) {
    MachineRegisters regs{.dx = static_cast<uint16_t>(letter - 'A' + 1)};
    DosCall(DOS_DISK_FREE_SPACE, regs);
    if (regs.ax == 0xFFFF) return SwapFailure::NoDrive;
    uint32_t clusterBytes = static_cast<uint32_t>(regs.ax) * regs.cx;
    return static_cast<uint32_t>(regs.bx) * clusterBytes < bytes ? SwapFailure::NoRoom : SwapFailure::None;
}

// Creates the hidden swap file at its full size, so that later swaps, made
// inside an interrupt, never need new disk space.
void CreateSwapFile(const Text& swapPath, uint16_t imageParagraphs, SwapSetUp& setUp) {
    setUp.driveLetter = SwapDriveLetter(swapPath);
    setUp.bytesNeeded = static_cast<int32_t>(imageParagraphs) * 32;
    setUp.failure = RoomOnDrive(setUp.driveLetter, static_cast<uint32_t>(setUp.bytesNeeded));
    if (setUp.failure != SwapFailure::None) return;
    int16_t length = swapPath.Length();
    memcpy(residentState.swapPath, swapPath.Bytes(), static_cast<size_t>(length));
    residentState.swapPath[length] = 0;

    // A file left by an earlier run goes first: created over, DOSBox would
    // lose its clusters.
    DeleteSwapFile();
    MachineRegisters regs{.cx = ATTRIBUTE_HIDDEN};
    SetDsDx(regs, residentState.swapPath, sizeof residentState.swapPath);
    if (!DosCall(DOS_CREATE_FILE, regs)) {
        setUp.failure = SwapFailure::CannotCreate;
        setUp.dosError = DosFailureNumber(regs);
        return;
    }
    uint16_t handle = regs.ax;

    // What is written only reserves the space; any bytes of ours will do.
    uint32_t remaining = static_cast<uint32_t>(setUp.bytesNeeded);
    bool written = true;
    while (remaining > 0 && written) {
        uint16_t piece = remaining > SWAP_WRITE_BYTES ? SWAP_WRITE_BYTES : static_cast<uint16_t>(remaining);
        regs = MachineRegisters{.bx = handle, .cx = piece, .ds = ProgramSegmentPrefix()};
        written = DosCall(DOS_WRITE_FILE, regs) && regs.ax == piece;
        remaining -= piece;
    }
    regs = MachineRegisters{.bx = handle};
    written = DosCall(DOS_CLOSE_FILE, regs) && written;
    if (written) {
        residentPlan.swapFilePath = residentState.swapPath;
        return;
    }
    // The room was there a moment before: whatever DOS said, the disk did
    // not take the file.
    setUp.failure = SwapFailure::NoRoom;
    DeleteSwapFile();
}

bool MouseDriverPresent() {
    uint16_t offset = FarPeekWord(0, MOUSE_SERVICE * 4);
    uint16_t segment = FarPeekWord(0, MOUSE_SERVICE * 4 + 2);
    if (segment == 0 && offset == 0) return false;
    return FarPeekByte(segment, offset) != 0xCF;  // not a bare IRET
}

// The driver's answer to a function that takes nothing but AX: its BX.
uint16_t MouseCall(uint8_t function) {
    MachineRegisters regs{.ax = function};
    BiosCall(MOUSE_SERVICE, MOUSE_FUNCTIONS, regs);
    return regs.bx;
}

// Function 16h or 17h on the state kept here.
void MouseStateCall(uint8_t function) {
    uint16_t bytes = residentState.mouseStateBytes;
    FarAddress state = NearToFar(residentState.mouseState, bytes);
    MachineRegisters regs{.ax = function, .bx = bytes, .dx = state.offset, .es = state.segment};
    BiosCall(MOUSE_SERVICE, MOUSE_FUNCTIONS, regs);
}

// The mouse driver's whole state (the cursor's shape and position, the
// button counts) kept over the activation, so that what the mouse does
// meanwhile never reaches the interrupted program; its event handler the
// kernel has already taken from the driver. The cursor is hidden first and
// shown again last: the state then holds it hidden, as the screen we save
// and give back does, and the show draws it anew where it was (DOSBox's
// driver draws nothing at a restore). A driver that cannot tell its state,
// or whose state does not fit, only has its cursor hidden and shown.
void TakeMouse() {
    residentState.mousePresent = MouseDriverPresent();
    residentState.mouseStateBytes = 0;
    if (!residentState.mousePresent) return;
    MouseCall(MOUSE_HIDE_CURSOR);
    uint16_t bytes = MouseCall(MOUSE_STATE_SIZE);  // BX is 0 on the way in
    if (bytes == 0 || bytes > MOUSE_STATE_BYTES) return;
    residentState.mouseStateBytes = bytes;
    MouseStateCall(MOUSE_SAVE_STATE);
}

void GiveMouseBack() {
    if (!residentState.mousePresent) return;
    if (residentState.mouseStateBytes > 0) MouseStateCall(MOUSE_RESTORE_STATE);
    MouseCall(MOUSE_SHOW_CURSOR);
}

// The keys typed ahead for the interrupted program wait out the activation
// in a copy of the BIOS's buffer, which is left empty for ours; at the sleep
// the copy goes back with the buffer's head and tail as they were, so that
// the program finds its keys in order and none of ours. A buffer larger than
// the copy is left as it is.
void TakeTypeAhead() {
    DisableInterrupts();
    uint16_t start = FarPeekWord(BIOS_DATA_SEGMENT, BDA_KEYBOARD_START);
    uint16_t bytes = static_cast<uint16_t>(FarPeekWord(BIOS_DATA_SEGMENT, BDA_KEYBOARD_END) - start);
    residentState.typeAheadBytes = bytes <= sizeof residentState.typeAhead ? bytes : 0;
    if (residentState.typeAheadBytes != 0) {
        FarRead(BIOS_DATA_SEGMENT, start, residentState.typeAhead, bytes);
        FarRead(BIOS_DATA_SEGMENT, BDA_KEYBOARD_HEAD, residentState.typeAheadEnds, 4);
        FarPokeWord(BIOS_DATA_SEGMENT, BDA_KEYBOARD_HEAD, residentState.typeAheadEnds[1]);
    }
    EnableInterrupts();
}

void GiveTypeAheadBack() {
    if (residentState.typeAheadBytes == 0) return;
    DisableInterrupts();
    FarWrite(BIOS_DATA_SEGMENT, FarPeekWord(BIOS_DATA_SEGMENT, BDA_KEYBOARD_START), residentState.typeAhead,
             residentState.typeAheadBytes);
    FarWrite(BIOS_DATA_SEGMENT, BDA_KEYBOARD_HEAD, residentState.typeAheadEnds, 4);
    EnableInterrupts();
}

// At a wake-up (the kernel has exchanged the vector tables): keep what the
// interrupted program had, and run with our own. Its extended error is the
// kernel's to keep: its own file calls come first.
void TakeOverFromInterrupted() {
    // One record through the calls: each reads only the registers set for
    // it. Our process first: DOS notes the caller's stack in the current
    // process's PSP at each call but these two, and the interrupted one's PSP
    // may lie in the memory our image now fills. The transfer address is
    // DOS's own, not the process's, so it reads the same afterwards.
    MachineRegisters regs;
    DosCall(DOS_GET_PROCESS, regs);
    residentState.interruptedProcess = regs.bx;
    regs.bx = ProgramSegmentPrefix();
    DosCall(DOS_SET_PROCESS, regs);
    DosCall(DOS_GET_TRANSFER_ADDRESS, regs);
    residentState.interruptedDta = FarAddress{.segment = regs.es, .offset = regs.bx};
    regs.ds = ProgramSegmentPrefix();
    regs.dx = PSP_COMMAND_TAIL;
    DosCall(DOS_SET_TRANSFER_ADDRESS, regs);
    regs.ax = 0x0000;
    DosCall(DOS_BREAK_STATE, regs);
    residentState.interruptedBreakCheck = static_cast<uint8_t>(regs.dx);
    MachineSaveCoprocessor(residentState.interruptedCoprocessor);
    TakeTypeAhead();
    TakeMouse();
    ResumeServices();
}

// Before a sleep or the removal: give the interrupted program back all of it.
void GiveBackToInterrupted() {
    StopServices();
    GiveMouseBack();
    GiveTypeAheadBack();
    MachineRestoreCoprocessor(residentState.interruptedCoprocessor);
    MachineRegisters regs{.ax = 0x0001, .dx = residentState.interruptedBreakCheck};
    DosCall(DOS_BREAK_STATE, regs);
    regs = MachineRegisters{
        .bx = residentState.interruptedProcess,
        .dx = residentState.interruptedDta.offset,
        .ds = residentState.interruptedDta.segment,
    };
    DosCall(DOS_SET_TRANSFER_ADDRESS, regs);
    DosCall(DOS_SET_PROCESS, regs);
}

// The environment block is not needed once the program is resident.
void FreeEnvironment() {
    uint16_t environment = FarPeekWord(ProgramSegmentPrefix(), PSP_ENVIRONMENT_SEGMENT);
    if (environment == 0) return;
    MachineRegisters regs{.es = environment};
    if (DosCall(DOS_FREE_MEMORY, regs)) FarPokeWord(ProgramSegmentPrefix(), PSP_ENVIRONMENT_SEGMENT, 0);
}

}  // namespace

// Cleared in place, not through a temporary: the record is large for the stack.
void ResetResidentState() {
    memset(static_cast<void*>(&residentState), 0, sizeof residentState);
    residentPlan = ResidentPlan();
}

namespace {

MultiplexSurvey Survey() {
    MultiplexSurvey survey;
    survey.hotKeyScan = AmisScanCode(residentPlan);
    survey.hotKeyRequired = residentPlan.amisRequired;
    MachineSurveyMultiplex(survey);
    return survey;
}

uint8_t AskMultiplex(uint8_t number, uint8_t function) {
    MachineRegisters regs{.ax = function};
    BiosCall(ALTERNATE_MULTIPLEX_SERVICE, number, regs);
    return static_cast<uint8_t>(regs.ax);
}

}  // namespace

bool ResidentCopyPresent() { return Survey().copy >= 0; }

RemovalAnswer RemoveSleepingCopy() {
    int16_t copy = Survey().copy;
    if (copy < 0) return RemovalAnswer::NotResident;
    // Our own keyboard hook would be a later program's to the copy.
    StopServices();
    uint8_t answer = AskMultiplex(static_cast<uint8_t>(copy), AMIS_UNINSTALL);
    ResumeServices();
    return answer == AMIS_YES ? RemovalAnswer::Removed : RemovalAnswer::Refused;
}

Text ClaimMultiplexNumber() {
    MultiplexSurvey survey = Survey();
    residentPlan.amisNumber = static_cast<uint8_t>(survey.free);
    if (survey.taker < 0) return Text();
    uint8_t product[AMIS_SIGNATURE_BYTES - AMIS_PRODUCT_AT];
    FarRead(survey.takerSignatureSegment, static_cast<uint16_t>(survey.takerSignatureOffset + AMIS_PRODUCT_AT), product,
            sizeof product);
    int16_t length = sizeof product;
    while (length > 0 && product[length - 1] == ' ') --length;
    return Text(product, length);
}

void RegisterHotKey(const HotKeySpec& spec) {
    PlanHotKey(residentPlan, spec.requiredShifts, spec.ignoredShifts, spec.scanCode, spec.shiftSidesApart);
}

bool SetUpSwapStorage(const Text& swapPath, bool useExpandedMemory, SwapSetUp& setUp) {
    if (residentState.swapStorageReady) return true;
    MachineTakeKernelBlock();
    uint16_t imageParagraphs = ProgramImageParagraphs();
    if (!(useExpandedMemory && TakeExpandedMemory(imageParagraphs))) CreateSwapFile(swapPath, imageParagraphs, setUp);
    residentState.swapStorageReady = setUp.failure == SwapFailure::None;
    if (!residentState.swapStorageReady) MachineGiveKernelBlockBack();
    return residentState.swapStorageReady;
}

void ResidentSleep(const Text& swapPath, int16_t useExpandedMemory) {
    if (!residentState.resident) {
        SwapSetUp setUp;
        if (!SetUpSwapStorage(swapPath, useExpandedMemory != 0, setUp)) FatalError(ERROR_ILLEGAL_ARGUMENT);
        residentPlan.ownVectors = residentState.ownVectors;
        residentPlan.interruptedVectors = residentState.interruptedVectors;
        FreeEnvironment();
        StopServices();
        residentState.resident = true;
    } else {
        GiveBackToInterrupted();
    }
    if (!MachineSleep(residentPlan)) {
        // The image could not be moved out at the first sleep: the kernel has
        // given everything back, and the program ends as a foreground one.
        residentState.resident = false;
        residentState.swapStorageReady = false;
        ResumeServices();
        FatalError(ERROR_ILLEGAL_ARGUMENT);
    }
    TakeOverFromInterrupted();
}

bool ProgramIsResident() { return residentState.resident; }

bool ResidentRemovalPossible() {
    return MachineKernelOwnsVectors(residentState.interruptedVectors);
}

void EndResidency() {
    if (residentState.resident) {
        GiveBackToInterrupted();
        MachineRemoveResident();
    }
    if (!residentState.swapStorageReady) return;
    if (residentPlan.emsPages > 0) {
        MachineRegisters regs{.dx = residentPlan.emsHandle};
        BiosCall(EXPANDED_MEMORY_SERVICE, EMS_FREE_PAGES, regs);
    } else {
        DeleteSwapFile();
    }
    MachineGiveKernelBlockBack();
    residentState.swapStorageReady = false;
}
