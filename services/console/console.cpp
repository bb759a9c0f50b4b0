// The text console over the BIOS and the frame buffer: output goes straight
// into video memory (the BIOS only places the cursor and sets modes), keys come
// from the BIOS keyboard service, and a keyboard interrupt hook supplies the
// event and break flags that the waits and the printing test.
#include "services/console/console.h"

#include <string.h>

#include "platform/machine.h"
#include "services/console/bios_call.h"
#include "services/runtime/program_end.h"
#include "services/runtime/fatal_error.h"

ConsoleState console;

volatile uint8_t keyPressed = 0;
volatile uint8_t breakRequested = 0;

namespace {

constexpr uint8_t KEYBOARD_STATUS_ENHANCED = 0x10;

constexpr uint8_t KEYBOARD_HARDWARE_VECTOR = 0x09;

constexpr uint16_t COLOUR_FRAME_SEGMENT = 0xB800;
constexpr uint16_t MONOCHROME_FRAME_SEGMENT = 0xB000;
constexpr uint8_t MONOCHROME_TEXT_MODE = 7;
constexpr uint8_t COLOUR_TEXT_MODE = 3;
constexpr uint8_t BLACK_AND_WHITE_TEXT_MODE = 2;

constexpr uint16_t PORT_PIC_COMMAND = 0x20;
constexpr uint8_t PIC_END_OF_INTERRUPT = 0x20;
constexpr uint16_t PORT_TIMER_CHANNEL_2 = 0x42;
constexpr uint16_t PORT_TIMER_CONTROL = 0x43;
constexpr uint16_t PORT_KEYBOARD_DATA = 0x60;
constexpr uint16_t PORT_KEYBOARD_CONTROL = 0x64;
constexpr uint8_t KEYBOARD_HOLD = 0xAD;
constexpr uint8_t KEYBOARD_FREE = 0xAE;
constexpr uint8_t KEYBOARD_STATUS_LAST_E0 = 0x02;
constexpr uint8_t CONTROLLER_INPUT_FULL = 0x02;
constexpr uint16_t PORT_SYSTEM_CONTROL = 0x61;
constexpr uint8_t SPEAKER_GATE_BITS = 0x03;
constexpr uint8_t KEYBOARD_ACKNOWLEDGE_BIT = 0x80;
// Channel 2, low then high byte, square wave, binary.
constexpr uint8_t TIMER_CHANNEL_2_SQUARE_WAVE = 0xB6;
constexpr uint16_t BEEP_DIVISOR = 1492;
constexpr int16_t BEEP_TICKS = 8;

constexpr uint8_t SCAN_SCROLL_LOCK = 0x46;
// Set in a release, the E0h/E1h prefixes and the controller's own answers
// (FAh acknowledge, FEh resend); clear only in a key's make code.
constexpr uint8_t NOT_A_PRESS_BIT = 0x80;

constexpr double TICKS_PER_SECOND = 18.2065;
constexpr double LONGEST_WAIT_SECONDS = 86400.0;

constexpr int16_t MAX_COLUMNS = 255;
constexpr int16_t PRINT_RUN_CELLS = 40;

uint16_t memorySegment = 0;
bool memorySegmentChosen = false;

const Text* screenForBreak = nullptr;
int16_t screenForBreakRow = 1;
int16_t screenForBreakColumn = 1;

uint16_t cursorShape = 0;
bool cursorShapeKnown = false;
bool toneSounding = false;

uint16_t CellOffset(int16_t row, int16_t column) {
    return static_cast<uint16_t>(((row - 1) * console.columns + (column - 1)) * 2);
}

void UpdateHardwareCursor() {
    // While an end of line is pending the cursor stays on the last cell written.
    int16_t column = console.cursorColumn == 0 ? console.columns : console.cursorColumn;
    MachineRegisters regs{
        .bx = static_cast<uint16_t>(console.activePage << 8),
        .dx = static_cast<uint16_t>(((console.cursorRow - 1) << 8) | (column - 1)),
    };
    BiosCall(VIDEO_SERVICE, VIDEO_SET_CURSOR, regs);
}

void ScrollUp() {
    uint16_t segment = FrameBufferSegment();
    uint16_t rowBytes = static_cast<uint16_t>(console.columns * 2);
    uint8_t row[MAX_COLUMNS * 2] = {};
    for (int16_t r = 2; r <= console.rows; ++r) {
        FarRead(segment, CellOffset(r, 1), row, rowBytes);
        FarWrite(segment, CellOffset(static_cast<int16_t>(r - 1), 1), row, rowBytes);
    }
    for (uint16_t i = 0; i < rowBytes; i += 2) {
        row[i] = ' ';
        row[i + 1] = console.attribute;
    }
    FarWrite(segment, CellOffset(console.rows, 1), row, rowBytes);
}

void ResolvePendingEndOfLine() {
    if (console.cursorColumn != 0) return;
    ScrollUp();
    console.cursorRow = console.rows;
    console.cursorColumn = 1;
}

void AdvanceLine() {
    ResolvePendingEndOfLine();
    console.cursorColumn = 1;
    if (console.cursorRow < console.rows) {
        console.cursorRow = static_cast<uint8_t>(console.cursorRow + 1);
    } else {
        ScrollUp();
    }
}

// The run did not finish: errorlevel 1, as for a failure.
[[noreturn]] void EndOnBreak() {
    breakRequested = 0;
    if (screenForBreak != nullptr && screenForBreak->Length() > 0) {
        FarWrite(FrameBufferSegment(), 0, screenForBreak->Bytes(), static_cast<uint16_t>(screenForBreak->Length()));
        console.cursorRow = static_cast<uint8_t>(screenForBreakRow);
        console.cursorColumn = static_cast<uint8_t>(screenForBreakColumn);
    }
    TerminateProgram(FAILURE_EXIT_CODE);
}

void WaitTickChanges(uint16_t last, int32_t changes) {
    while (changes > 0) {
        uint16_t now = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
        if (now != last) {
            last = now;
            --changes;
        }
    }
}

void SpeakerOff() {
    PortOut(PORT_SYSTEM_CONTROL, static_cast<uint8_t>(PortIn(PORT_SYSTEM_CONTROL) & ~SPEAKER_GATE_BITS));
    toneSounding = false;
}

__attribute__((target("general-regs-only"))) void KeyboardControllerCommand(uint8_t command) {
    for (uint16_t wait = 0xFFFF; wait != 0 && (PortIn(PORT_KEYBOARD_CONTROL) & CONTROLLER_INPUT_FULL) != 0; --wait) {
    }
    PortOut(PORT_KEYBOARD_CONTROL, command);
}

// Runs with interrupts off on every byte from the keyboard controller. Only
// Ctrl+Break is taken away from the BIOS, so that it never reaches the key
// buffer (nor DOS's own break handling).
__attribute__((target("general-regs-only"))) bool KeyboardInterrupt(MachineRegisters&) {
    // A controller that hands over its next byte at every read of port 60h
    // (QEMU's, with a key's bytes queued at once) would leave the BIOS the
    // byte after ours. Held, it keeps this one for every reader; the BIOS
    // frees it at the end of its handler, as it holds it itself.
    KeyboardControllerCommand(KEYBOARD_HOLD);
    uint8_t scan = PortIn(PORT_KEYBOARD_DATA);
    // A release is no key pressed: the Enter that started the program is
    // often let go only after the banner is up, and must not end its wait.
    if ((scan & NOT_A_PRESS_BIT) == 0) keyPressed = 1;
    if ((scan & ~NOT_A_PRESS_BIT) != SCAN_SCROLL_LOCK) return HANDLER_CHAIN;
    if ((FarPeekByte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS) & SHIFT_CTRL) == 0) return HANDLER_CHAIN;
    // Ctrl+Pause is E0 46 E0 C6, Ctrl+Scroll Lock 1D 46 and C6 at its
    // release: both codes are withheld, and the E0 the BIOS took from before
    // them is dropped, since some BIOSes break at the release (SeaBIOS does).
    if ((scan & NOT_A_PRESS_BIT) == 0) breakRequested = 1;
    uint8_t status = FarPeekByte(BIOS_DATA_SEGMENT, BDA_KEYBOARD_STATUS);
    FarPokeByte(BIOS_DATA_SEGMENT, BDA_KEYBOARD_STATUS, static_cast<uint8_t>(status & ~KEYBOARD_STATUS_LAST_E0));
    KeyboardControllerCommand(KEYBOARD_FREE);
    uint8_t control = PortIn(PORT_SYSTEM_CONTROL);
    PortOut(PORT_SYSTEM_CONTROL, static_cast<uint8_t>(control | KEYBOARD_ACKNOWLEDGE_BIT));
    PortOut(PORT_SYSTEM_CONTROL, control);
    PortOut(PORT_PIC_COMMAND, PIC_END_OF_INTERRUPT);
    return HANDLER_DONE;
}

bool EnhancedKeyboardFunctions() {
    return (FarPeekByte(BIOS_DATA_SEGMENT, BDA_KEYBOARD_STATUS) & KEYBOARD_STATUS_ENHANCED) != 0;
}

// The segment:offset a direct memory address stands for.
FarAddress WindowAddress(int32_t address) {
    if (address < 0) FatalError(ERROR_ILLEGAL_ARGUMENT);
    FarAddress at;
    if (address < 65536) {
        at.segment = MemorySegment();
        at.offset = static_cast<uint16_t>(address);
    } else {
        at.segment = static_cast<uint16_t>(MemorySegment() + address / 16);
        at.offset = static_cast<uint16_t>(address % 16);
    }
    return at;
}

void CheckBlockInSegment(FarAddress at, int32_t count) {
    if (count > 0 && static_cast<int32_t>(at.offset) + count - 1 > 0xFFFF) FatalError(ERROR_ILLEGAL_ARGUMENT);
}

}  // namespace

// ---------------------------------------------------------------------------
// Console state, screen and cursor

// A page begins on a paragraph (its offset a multiple of its 800h or more
// bytes), so the page shown is a segment of its own.
uint16_t FrameBufferSegment() {
    uint16_t base = console.videoMode == MONOCHROME_TEXT_MODE ? MONOCHROME_FRAME_SEGMENT : COLOUR_FRAME_SEGMENT;
    return static_cast<uint16_t>(base + (console.pageOffset >> 4));
}

void ResetConsoleState() {
    uint8_t rowsMinusOne = FarPeekByte(BIOS_DATA_SEGMENT, BDA_ROWS_MINUS_ONE);
    console.rows = rowsMinusOne == 0 || rowsMinusOne == 0xFF ? 25 : static_cast<uint8_t>(rowsMinusOne + 1);

    MachineRegisters mode;
    BiosCall(VIDEO_SERVICE, VIDEO_CURRENT_MODE, mode);
    console.videoMode = static_cast<uint8_t>(mode.ax & 0x7F);
    uint8_t columns = static_cast<uint8_t>(mode.ax >> 8);
    console.columns = columns != 0 ? columns : 80;
    console.activePage = static_cast<uint8_t>(mode.bx >> 8);
    console.pageOffset = FarPeekWord(BIOS_DATA_SEGMENT, BDA_PAGE_OFFSET);

    MachineRegisters cursor{.bx = static_cast<uint16_t>(console.activePage << 8)};
    BiosCall(VIDEO_SERVICE, VIDEO_READ_CURSOR, cursor);
    // A program may park the cursor off the screen to hide it; the console
    // must still have a cell to print in.
    uint8_t row = static_cast<uint8_t>((cursor.dx >> 8) + 1);
    uint8_t column = static_cast<uint8_t>((cursor.dx & 0xFF) + 1);
    console.cursorRow = row > console.rows ? console.rows : row;
    console.cursorColumn = column > console.columns ? console.columns : column;
    cursorShape = cursor.cx;
    cursorShapeKnown = true;

    console.attribute = 0x07;
    console.borderColour = 0;
}

void InstallConsoleHandlers() {
    keyPressed = 0;
    breakRequested = 0;
    HookInterrupt(KEYBOARD_HARDWARE_VECTOR, KeyboardInterrupt);
}

void RemoveConsoleHandlers() { UnhookInterrupt(KEYBOARD_HARDWARE_VECTOR); }

void SetTextMode() {
    uint8_t wanted = COLOUR_TEXT_MODE;
    if (console.videoMode == MONOCHROME_TEXT_MODE || console.videoMode == 0x0F) {
        wanted = MONOCHROME_TEXT_MODE;
    } else if (console.videoMode == 0 || console.videoMode == BLACK_AND_WHITE_TEXT_MODE) {
        wanted = BLACK_AND_WHITE_TEXT_MODE;
    }
    if (console.videoMode == wanted && console.rows == 25) return;
    MachineRegisters regs{.ax = wanted};
    BiosCall(VIDEO_SERVICE, VIDEO_SET_MODE, regs);
    ResetConsoleState();
}

void MoveCursor(int16_t row, int16_t column) {
    if (row == OMITTED) row = CursorRow();
    if (column == OMITTED) column = CursorColumn();
    if (row < 1 || row > console.rows || column < 1 || column > console.columns) FatalError(ERROR_ILLEGAL_ARGUMENT);
    console.cursorRow = static_cast<uint8_t>(row);
    console.cursorColumn = static_cast<uint8_t>(column);
    UpdateHardwareCursor();
}

int16_t CursorRow() { return console.cursorRow; }

int16_t CursorColumn() { return console.cursorColumn == 0 ? 1 : console.cursorColumn; }

void SetColour(int16_t foreground, int16_t background, int16_t border) {
    if (foreground != OMITTED) {
        if (foreground < 0 || foreground > 31) FatalError(ERROR_ILLEGAL_ARGUMENT);
        console.attribute = static_cast<uint8_t>((console.attribute & 0x70) | (foreground & 0x0F) | (foreground >= 16 ? 0x80 : 0));
    }
    if (background != OMITTED) {
        if (background < 0 || background > 15) FatalError(ERROR_ILLEGAL_ARGUMENT);
        console.attribute = static_cast<uint8_t>((console.attribute & 0x8F) | ((background & 7) << 4));
    }
    if (border != OMITTED) {
        if (border < 0 || border > 15) FatalError(ERROR_ILLEGAL_ARGUMENT);
        console.borderColour = static_cast<uint8_t>(border);
        MachineRegisters regs{.bx = static_cast<uint16_t>(border)};
        BiosCall(VIDEO_SERVICE, VIDEO_SET_BORDER, regs);
    }
}

namespace {

// The cells go out a short run at a time: a buffer for a whole row would be
// cleared at every call, mostly for a few characters. A cell is the character
// and then its attribute, one little-endian word on both machines.
void WriteCells(uint16_t offset, const uint8_t* bytes, int16_t count) {
    uint16_t segment = FrameBufferSegment();
    uint16_t cells[PRINT_RUN_CELLS] = {};
    uint16_t attributeBits = static_cast<uint16_t>(console.attribute << 8);
    while (count > 0) {
        int16_t run = count < PRINT_RUN_CELLS ? count : PRINT_RUN_CELLS;
        for (int16_t i = 0; i < run; ++i) cells[i] = static_cast<uint16_t>(attributeBits | bytes[i]);
        FarWrite(segment, offset, cells, static_cast<uint16_t>(run * 2));
        offset = static_cast<uint16_t>(offset + run * 2);
        bytes += run;
        count = static_cast<int16_t>(count - run);
    }
}

}  // namespace

void PrintText(const Text& text) {
    if (breakRequested) EndOnBreak();
    int16_t length = text.Length();
    if (length <= console.columns && console.cursorColumn + length - 1 > console.columns) AdvanceLine();
    ResolvePendingEndOfLine();

    const uint8_t* bytes = text.Bytes();
    int16_t done = 0;
    while (done < length) {
        int16_t column = console.cursorColumn;
        int16_t room = static_cast<int16_t>(console.columns - column + 1);
        int16_t rest = static_cast<int16_t>(length - done);
        int16_t run = room < rest ? room : rest;
        WriteCells(CellOffset(console.cursorRow, column), bytes + done, run);
        done = static_cast<int16_t>(done + run);
        column = static_cast<int16_t>(column + run);
        if (column <= console.columns) {
            console.cursorColumn = static_cast<uint8_t>(column);
        } else if (console.cursorRow < console.rows) {
            console.cursorRow = static_cast<uint8_t>(console.cursorRow + 1);
            console.cursorColumn = 1;
        } else if (done < length) {
            ScrollUp();
            console.cursorColumn = 1;
        } else {
            console.cursorColumn = 0;
        }
    }
    UpdateHardwareCursor();
}

// No cursor move through the BIOS before or after: a line redrawn for every
// directory of a scan would spend more on them than on its characters.
void PutCells(int16_t row, int16_t column, const uint8_t* bytes, int16_t count) {
    if (breakRequested) EndOnBreak();
    if (row < 1 || row > console.rows || column < 1 || count < 0 || column + count - 1 > console.columns) {
        FatalError(ERROR_ILLEGAL_ARGUMENT);
    }
    WriteCells(CellOffset(row, column), bytes, count);
}

void PrintAt(int16_t row, int16_t column, const Text& text) {
    MoveCursor(row, column);
    PrintText(text);
}

void EndLine() {
    AdvanceLine();
    UpdateHardwareCursor();
}

// ---------------------------------------------------------------------------
// Keyboard, time and sound

// A break ends the program here whether or not a key waits: the key wait of
// a report would otherwise act on it only at the next key, and that key is
// the interrupted program's.
Text ReadKey() {
    if (breakRequested) EndOnBreak();
    bool enhanced = EnhancedKeyboardFunctions();
    MachineRegisters peek;
    BiosCall(KEYBOARD_SERVICE, enhanced ? KEYBOARD_PEEK_ENHANCED : KEYBOARD_PEEK, peek);
    if ((peek.flags & ZERO_FLAG) != 0) return Text();

    MachineRegisters read;
    BiosCall(KEYBOARD_SERVICE, enhanced ? KEYBOARD_READ_ENHANCED : KEYBOARD_READ, read);
    uint8_t character = static_cast<uint8_t>(read.ax & 0xFF);
    uint8_t scan = static_cast<uint8_t>(read.ax >> 8);
    // E0h marks the grey keys; with scan code 0 it is the character itself (Alt+224).
    if (character == 0 || (character == 0xE0 && scan != 0)) {
        uint8_t key[2] = {0, scan};
        return Text(key, 2);
    }
    return Text(&character, 1);
}

void WaitSecondsOrKey(double seconds) {
    if (!(seconds >= 0.0 && seconds <= LONGEST_WAIT_SECONDS)) FatalError(ERROR_ILLEGAL_ARGUMENT);
    int32_t ticks = static_cast<int32_t>(seconds * TICKS_PER_SECOND + 0.5);
    bool untilKeyOnly = seconds == 0.0;
    keyPressed = 0;
    if (ticks == 0 && !untilKeyOnly) return;
    uint16_t last = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
    for (;;) {
        if (keyPressed) return;
        if (ticks == 0 && !untilKeyOnly) return;
        uint16_t now = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
        if (now != last) {
            last = now;
            if (!untilKeyOnly) --ticks;
        }
    }
}

void Beep() {
    uint16_t start = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
    PortOut(PORT_TIMER_CONTROL, TIMER_CHANNEL_2_SQUARE_WAVE);
    PortOut(PORT_TIMER_CHANNEL_2, static_cast<uint8_t>(BEEP_DIVISOR & 0xFF));
    PortOut(PORT_TIMER_CHANNEL_2, static_cast<uint8_t>(BEEP_DIVISOR >> 8));
    PortOut(PORT_SYSTEM_CONTROL, static_cast<uint8_t>(PortIn(PORT_SYSTEM_CONTROL) | SPEAKER_GATE_BITS));
    toneSounding = true;
    WaitTickChanges(start, BEEP_TICKS);
    SpeakerOff();
}

void KeepScreenForBreak(const Text* image, int16_t cursorRow, int16_t cursorColumn) {
    screenForBreak = image;
    screenForBreakRow = cursorRow;
    screenForBreakColumn = cursorColumn;
}

void FinishConsole() {
    if (toneSounding) SpeakerOff();
    UpdateHardwareCursor();
    if (cursorShapeKnown) {
        MachineRegisters regs{.cx = cursorShape};
        BiosCall(VIDEO_SERVICE, VIDEO_SET_CURSOR_SHAPE, regs);
    }
}

// ---------------------------------------------------------------------------
// Memory window

void SetMemorySegment(int32_t segment) {
    // Negative values down to -65536 are the two's-complement spelling of a
    // segment (B800h written as a 16-bit signed constant).
    if (segment > 65535 || segment < -65536) FatalError(ERROR_OVERFLOW);
    memorySegment = static_cast<uint16_t>(segment < 0 ? segment + 65536 : segment);
    memorySegmentChosen = true;
}

void UseDataSegment() {
    memorySegment = DataSegment();
    memorySegmentChosen = true;
}

uint16_t MemorySegment() {
    if (!memorySegmentChosen) UseDataSegment();
    return memorySegment;
}

Text PeekBytes(int32_t address, int16_t count) {
    if (count < 0) FatalError(ERROR_ILLEGAL_ARGUMENT);
    FarAddress at = WindowAddress(address);
    CheckBlockInSegment(at, count);
    Text bytes = Text::Sized(count);
    if (count > 0) FarRead(at.segment, at.offset, bytes.Bytes(), static_cast<uint16_t>(count));
    return bytes;
}

void PokeByte(int32_t address, int16_t value) {
    if (value > 255) FatalError(ERROR_OVERFLOW);
    if (value < 0) FatalError(ERROR_ILLEGAL_ARGUMENT);
    FarAddress at = WindowAddress(address);
    FarPokeByte(at.segment, at.offset, static_cast<uint8_t>(value));
}

void PokeBytes(int32_t address, const Text& bytes) {
    FarAddress at = WindowAddress(address);
    CheckBlockInSegment(at, bytes.Length());
    if (bytes.Length() > 0) FarWrite(at.segment, at.offset, bytes.Bytes(), static_cast<uint16_t>(bytes.Length()));
}
