// The text console over the BIOS and the frame buffer: output goes straight
// into video memory (the BIOS only places the cursor and sets modes), keys come
// from the BIOS keyboard service, and a keyboard interrupt hook supplies the
// event and break flags that the waits and the printing test.
#include "services/console.h"

#include <string.h>

#include "platform/machine.h"
#include "services/dos_services.h"
#include "services/fatal_error.h"

ConsoleState console;

volatile uint8_t keyboardEvent = 0;
volatile uint8_t breakRequested = 0;

namespace {

constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr uint16_t BDA_SHIFT_FLAGS = 0x0017;
constexpr uint16_t BDA_TICK_COUNT = 0x006C;
constexpr uint16_t BDA_ROWS_MINUS_ONE = 0x0084;
constexpr uint16_t BDA_KEYBOARD_STATUS = 0x0096;
constexpr uint8_t SHIFT_FLAG_CTRL = 0x04;
constexpr uint8_t KEYBOARD_STATUS_ENHANCED = 0x10;

constexpr uint8_t VIDEO_INTERRUPT = 0x10;
constexpr uint8_t KEYBOARD_SERVICE_INTERRUPT = 0x16;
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
constexpr uint16_t PORT_SYSTEM_CONTROL = 0x61;
constexpr uint8_t SPEAKER_GATE_BITS = 0x03;
constexpr uint8_t KEYBOARD_ACKNOWLEDGE_BIT = 0x80;
// Channel 2, low then high byte, square wave, binary.
constexpr uint8_t TIMER_CHANNEL_2_SQUARE_WAVE = 0xB6;
constexpr uint16_t BEEP_DIVISOR = 1492;
constexpr int16_t BEEP_TICKS = 8;

constexpr uint8_t SCAN_SCROLL_LOCK_BREAK = 0x46;
constexpr uint8_t KEYBOARD_ACK = 0xFA;
constexpr uint8_t KEYBOARD_RESEND = 0xFE;

constexpr double TICKS_PER_SECOND = 18.2065;
constexpr double LONGEST_WAIT_SECONDS = 86400.0;

constexpr int16_t MAX_COLUMNS = 255;

uint16_t memorySegment = 0;
bool memorySegmentChosen = false;

uint16_t cursorShape = 0;
bool cursorShapeKnown = false;
bool toneSounding = false;

uint16_t FrameSegment() {
    return console.videoMode == MONOCHROME_TEXT_MODE ? MONOCHROME_FRAME_SEGMENT : COLOUR_FRAME_SEGMENT;
}

uint16_t CellOffset(int16_t row, int16_t column) {
    return static_cast<uint16_t>(((row - 1) * console.columns + (column - 1)) * 2);
}

void VideoCall(MachineRegisters& regs) { MachineCallInterrupt(VIDEO_INTERRUPT, regs); }

void UpdateHardwareCursor() {
    // While an end of line is pending the cursor stays on the last cell written.
    int16_t column = console.cursorColumn == 0 ? console.columns : console.cursorColumn;
    MachineRegisters regs;
    regs.ax = 0x0200;
    regs.bx = static_cast<uint16_t>(console.activePage << 8);
    regs.dx = static_cast<uint16_t>(((console.cursorRow - 1) << 8) | (column - 1));
    VideoCall(regs);
}

void ScrollUp() {
    uint16_t segment = FrameSegment();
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

[[noreturn]] void EndOnBreak() {
    breakRequested = 0;
    TerminateProgram();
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

// Runs with interrupts off on every byte from the keyboard controller. Only
// Ctrl+Break is taken away from the BIOS, so that it never reaches the key
// buffer (nor DOS's own break handling).
__attribute__((target("general-regs-only"))) int16_t KeyboardInterrupt(MachineRegisters&) {
    uint8_t scan = PortIn(PORT_KEYBOARD_DATA);
    if (scan == KEYBOARD_ACK || scan == KEYBOARD_RESEND) return HANDLER_CHAIN;
    keyboardEvent = 1;
    bool ctrlHeld = (FarPeekByte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS) & SHIFT_FLAG_CTRL) != 0;
    if (scan != SCAN_SCROLL_LOCK_BREAK || !ctrlHeld) return HANDLER_CHAIN;
    breakRequested = 1;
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

int16_t Smaller(int16_t a, int16_t b) { return a < b ? a : b; }

Text Slice(const Text& text, int16_t from, int16_t count) {
    if (from >= text.Length() || count <= 0) return Text();
    count = Smaller(count, static_cast<int16_t>(text.Length() - from));
    return Text(text.Bytes() + from, count);
}

void CheckCode(int16_t code) {
    if (code < 0 || code > 255) FatalError(ERROR_ILLEGAL_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Exact decimal expansion of a double: the significand times a power of two,
// held as a big integer in base 10000 so that every step is 32-bit arithmetic
// (the real-mode build has no 64-bit division).

constexpr uint32_t LIMB_BASE = 10000;
// 2^1024 has 309 digits and 2^53 * 5^1074 has 767: room for either.
constexpr int16_t MAX_LIMBS = 200;
constexpr int16_t SIGNIFICANT_DIGITS = 18;

struct DecimalExpansion {
    uint16_t limbs[MAX_LIMBS] = {};  // least significant first, the top one not 0
    int16_t limbCount = 0;
};

DecimalExpansion expansion;

void ExpansionMultiplyAdd(uint32_t factor, uint32_t addend) {
    uint32_t carry = addend;
    for (int16_t i = 0; i < expansion.limbCount; ++i) {
        uint32_t x = expansion.limbs[i] * factor + carry;
        expansion.limbs[i] = static_cast<uint16_t>(x % LIMB_BASE);
        carry = x / LIMB_BASE;
    }
    while (carry != 0 && expansion.limbCount < MAX_LIMBS) {
        expansion.limbs[expansion.limbCount++] = static_cast<uint16_t>(carry % LIMB_BASE);
        carry /= LIMB_BASE;
    }
}

void ExpansionMultiplyByPower(uint32_t base, uint32_t largestStep, int16_t stepExponent, int16_t exponent) {
    while (exponent >= stepExponent) {
        ExpansionMultiplyAdd(largestStep, 0);
        exponent = static_cast<int16_t>(exponent - stepExponent);
    }
    uint32_t rest = 1;
    for (int16_t i = 0; i < exponent; ++i) rest *= base;
    if (rest != 1) ExpansionMultiplyAdd(rest, 0);
}

int16_t TopLimbDigits() {
    uint16_t top = expansion.limbs[expansion.limbCount - 1];
    return top >= 1000 ? 4 : top >= 100 ? 3 : top >= 10 ? 2 : 1;
}

int16_t ExpansionDigitCount() { return static_cast<int16_t>(4 * (expansion.limbCount - 1) + TopLimbDigits()); }

// Digit `index` of the expansion, 0 being the most significant.
uint8_t ExpansionDigit(int16_t index) {
    int16_t fromRight = static_cast<int16_t>(ExpansionDigitCount() - 1 - index);
    uint16_t limb = expansion.limbs[fromRight / 4];
    for (int16_t i = 0; i < fromRight % 4; ++i) limb /= 10;
    return static_cast<uint8_t>(limb % 10);
}

// A value as decimal digits: digits[0..count) (no leading zeros; count 0 is
// zero) with `fractionDigits` of them after the point (negative: that many
// zeros follow the digits).
struct RoundedDecimal {
    uint8_t digits[SIGNIFICANT_DIGITS + 1] = {};
    int16_t count = 0;
    int32_t fractionDigits = 0;
};

// Adds one unit in the last place. From all nines the result is 1 and zeros,
// kept at the same number of digits by moving the point.
void IncrementLastDigit(RoundedDecimal& number) {
    for (int16_t i = static_cast<int16_t>(number.count - 1); i >= 0; --i) {
        if (number.digits[i] < 9) {
            ++number.digits[i];
            return;
        }
        number.digits[i] = 0;
    }
    number.digits[0] = 1;
    for (int16_t i = 1; i < number.count; ++i) number.digits[i] = 0;
    if (number.count == 0) number.count = 1;
    else --number.fractionDigits;
}

// Keeps `keep` digits of the number (0 <= keep <= count), halves away from zero.
void RoundToDigits(RoundedDecimal& number, int16_t keep, uint8_t firstDropped) {
    number.fractionDigits -= number.count - keep;
    number.count = keep;
    if (firstDropped >= 5) IncrementLastDigit(number);
}

// |value| to 18 significant digits, halves away from zero.
void SignificantDecimal(uint32_t high, uint32_t low, RoundedDecimal& number) {
    int16_t biasedExponent = static_cast<int16_t>((high >> 20) & 0x7FF);
    uint32_t significandHigh = high & 0xFFFFF;
    if (biasedExponent != 0) significandHigh |= 0x100000;
    int16_t exponent = static_cast<int16_t>((biasedExponent != 0 ? biasedExponent : 1) - 1075);
    number.count = 0;
    number.fractionDigits = 0;
    if (significandHigh == 0 && low == 0) return;
    // Trailing zero bits only lengthen the expansion.
    while ((low & 1) == 0 && exponent < 0) {
        low = (low >> 1) | (significandHigh << 31);
        significandHigh >>= 1;
        ++exponent;
    }
    expansion.limbCount = 0;
    ExpansionMultiplyAdd(1, significandHigh);
    ExpansionMultiplyAdd(65536, low >> 16);
    ExpansionMultiplyAdd(65536, low & 0xFFFF);
    if (exponent >= 0) {
        ExpansionMultiplyByPower(2, 65536, 16, exponent);
    } else {
        // m * 2^-k = m * 5^k / 10^k
        ExpansionMultiplyByPower(5, 78125, 7, static_cast<int16_t>(-exponent));
    }
    int16_t digitCount = ExpansionDigitCount();
    int16_t kept = Smaller(digitCount, SIGNIFICANT_DIGITS);
    for (int16_t i = 0; i < kept; ++i) number.digits[i] = ExpansionDigit(i);
    number.count = kept;
    number.fractionDigits = (exponent < 0 ? -exponent : 0) - (digitCount - kept);
    if (kept < digitCount && ExpansionDigit(kept) >= 5) IncrementLastDigit(number);
}

void RoundToFraction(RoundedDecimal& number, int32_t fraction) {
    if (number.fractionDigits <= fraction) return;
    int32_t drop = number.fractionDigits - fraction;
    if (drop > number.count) {
        number.count = 0;
        number.fractionDigits = fraction;
        return;
    }
    int16_t keep = static_cast<int16_t>(number.count - drop);
    RoundToDigits(number, keep, number.digits[keep]);
    if (number.count == 0) number.fractionDigits = fraction;
}

struct NumberMask {
    int32_t width = 0;
    int32_t integerPositions = 0;
    int32_t fractionPositions = 0;
    bool hasPoint = false;
    bool grouping = false;
};

NumberMask ReadMask(const Text& mask) {
    NumberMask shape;
    shape.width = mask.Length();
    for (int16_t i = 0; i < mask.Length(); ++i) {
        uint8_t c = mask.At(i);
        if (!shape.hasPoint) {
            if (c == '#' || c == ',') ++shape.integerPositions;
            if (c == ',') shape.grouping = true;
            if (c == '.') shape.hasPoint = true;
        } else if (c == '#') {
            ++shape.fractionPositions;
        }
    }
    return shape;
}

Text NotANumber(bool negative, bool infinite) {
    const char* word = infinite ? (negative ? "%-INF" : "%INF") : "%NAN";
    return Text(word);
}

}  // namespace

// ---------------------------------------------------------------------------
// Console state, screen and cursor

void ResetConsoleState() {
    uint8_t rowsMinusOne = FarPeekByte(BIOS_DATA_SEGMENT, BDA_ROWS_MINUS_ONE);
    console.rows = rowsMinusOne == 0 || rowsMinusOne == 0xFF ? 25 : static_cast<uint8_t>(rowsMinusOne + 1);

    MachineRegisters mode;
    mode.ax = 0x0F00;
    VideoCall(mode);
    console.videoMode = static_cast<uint8_t>(mode.ax & 0x7F);
    uint8_t columns = static_cast<uint8_t>(mode.ax >> 8);
    console.columns = columns != 0 ? columns : 80;
    console.activePage = static_cast<uint8_t>(mode.bx >> 8);

    MachineRegisters cursor;
    cursor.ax = 0x0300;
    cursor.bx = static_cast<uint16_t>(console.activePage << 8);
    VideoCall(cursor);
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
    keyboardEvent = 0;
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
    MachineRegisters regs;
    regs.ax = wanted;
    VideoCall(regs);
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
        MachineRegisters regs;
        regs.ax = 0x0B00;
        regs.bx = static_cast<uint16_t>(border);
        VideoCall(regs);
    }
}

void PrintText(const Text& text) {
    if (breakRequested) EndOnBreak();
    int16_t length = text.Length();
    if (length <= console.columns && console.cursorColumn + length - 1 > console.columns) AdvanceLine();
    ResolvePendingEndOfLine();

    uint16_t segment = FrameSegment();
    const uint8_t* bytes = text.Bytes();
    uint8_t cells[MAX_COLUMNS * 2] = {};
    int16_t done = 0;
    while (done < length) {
        int16_t column = console.cursorColumn;
        int16_t run = Smaller(static_cast<int16_t>(console.columns - column + 1), static_cast<int16_t>(length - done));
        for (int16_t i = 0; i < run; ++i) {
            cells[2 * i] = bytes[done + i];
            cells[2 * i + 1] = console.attribute;
        }
        FarWrite(segment, CellOffset(console.cursorRow, column), cells, static_cast<uint16_t>(run * 2));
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

void EndLine() {
    AdvanceLine();
    UpdateHardwareCursor();
}

// ---------------------------------------------------------------------------
// Keyboard, time and sound

Text ReadKey() {
    bool enhanced = EnhancedKeyboardFunctions();
    MachineRegisters peek;
    peek.ax = enhanced ? 0x1100 : 0x0100;
    MachineCallInterrupt(KEYBOARD_SERVICE_INTERRUPT, peek);
    if ((peek.flags & ZERO_FLAG) != 0) return Text();
    if (breakRequested) EndOnBreak();

    MachineRegisters read;
    read.ax = enhanced ? 0x1000 : 0x0000;
    MachineCallInterrupt(KEYBOARD_SERVICE_INTERRUPT, read);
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
    keyboardEvent = 0;
    if (ticks == 0 && !untilKeyOnly) return;
    uint16_t last = FarPeekWord(BIOS_DATA_SEGMENT, BDA_TICK_COUNT);
    for (;;) {
        if (keyboardEvent) return;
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

void FinishConsole() {
    if (toneSounding) SpeakerOff();
    UpdateHardwareCursor();
    if (cursorShapeKnown) {
        MachineRegisters regs;
        regs.ax = 0x0100;
        regs.cx = cursorShape;
        VideoCall(regs);
    }
}

// ---------------------------------------------------------------------------
// Memory window

void SetMemorySegment(int32_t segment) {
    // Negative values down to -65536 are the two's-complement spelling of a
    // segment (B800h written as a 16-bit signed constant), as in the register block.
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

// ---------------------------------------------------------------------------
// Number masks

Text FormatNumber(const Text& mask, double value) {
    NumberMask shape = ReadMask(mask);
    uint32_t words[2] = {0, 0};
    memcpy(words, &value, sizeof words);
    uint32_t low = words[0];
    uint32_t high = words[1];
    bool negative = (high & 0x80000000u) != 0;
    high &= 0x7FFFFFFFu;
    if ((high >> 20) == 0x7FF) return NotANumber(negative, (high & 0xFFFFF) == 0 && low == 0);

    RoundedDecimal number;
    SignificantDecimal(high, low, number);
    RoundToFraction(number, shape.fractionPositions);
    negative = negative && value != 0.0;

    // All digits of the rounded number, `fraction` of them after the point.
    int32_t fraction = shape.fractionPositions;
    int32_t trailingZeros = number.fractionDigits < fraction ? fraction - number.fractionDigits : 0;
    int32_t allDigits = number.count + trailingZeros;
    int32_t integerDigits = allDigits > fraction ? allDigits - fraction : 0;
    if (number.count == 0) integerDigits = 0;
    int32_t shownIntegerDigits = integerDigits;
    bool zeroBeforePoint = integerDigits == 0 && shape.integerPositions >= 1;
    if (zeroBeforePoint) shownIntegerDigits = 1;
    int32_t separators = shape.grouping && integerDigits > 0 ? (integerDigits - 1) / 3 : 0;
    int32_t needed = (negative ? 1 : 0) + shownIntegerDigits + separators;
    bool overflow = needed > shape.integerPositions;
    int32_t body = needed + (shape.hasPoint ? 1 + fraction : 0);
    int32_t field = shape.width + (overflow ? needed - shape.integerPositions : 0);
    int32_t padding = field > body ? field - body : 0;

    Text result = Text::Sized((overflow ? 1 : 0) + padding + body);
    uint8_t* out = result.Bytes();
    if (overflow) *out++ = '%';
    for (int32_t i = 0; i < padding; ++i) *out++ = ' ';
    if (negative) *out++ = '-';
    // digit j of the full digit string, zeros left of the number as needed
    int32_t leadingZeros = allDigits < fraction ? fraction - allDigits : 0;
    auto digitAt = [&](int32_t j) -> uint8_t {
        j -= leadingZeros;
        if (j < 0 || j >= number.count) return '0';
        return static_cast<uint8_t>('0' + number.digits[j]);
    };
    if (zeroBeforePoint) *out++ = '0';
    for (int32_t j = 0; j < integerDigits; ++j) {
        if (j > 0 && shape.grouping && (integerDigits - j) % 3 == 0) *out++ = ',';
        *out++ = digitAt(j);
    }
    if (shape.hasPoint) {
        *out++ = '.';
        for (int32_t j = 0; j < fraction; ++j) *out++ = digitAt(integerDigits + j);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Text functions

Text TextLeft(const Text& text, int16_t n) {
    if (n < 0) FatalError(ERROR_ILLEGAL_ARGUMENT);
    return Slice(text, 0, n);
}

Text TextRight(const Text& text, int16_t n) {
    if (n < 0) FatalError(ERROR_ILLEGAL_ARGUMENT);
    if (n >= text.Length()) return text;
    return Slice(text, static_cast<int16_t>(text.Length() - n), n);
}

Text TextFrom(const Text& text, int16_t start) {
    if (start < 1) FatalError(ERROR_ILLEGAL_ARGUMENT);
    return Slice(text, static_cast<int16_t>(start - 1), text.Length());
}

Text TextMid(const Text& text, int16_t start, int16_t n) {
    if (start < 1 || n < 0) FatalError(ERROR_ILLEGAL_ARGUMENT);
    return Slice(text, static_cast<int16_t>(start - 1), n);
}

Text Spaces(int32_t n) {
    if (n < 0 || n > MAX_TEXT_BYTES) FatalError(ERROR_TEXT_TOO_LONG);
    Text blanks = Text::Sized(n);
    if (n > 0) memset(blanks.Bytes(), ' ', static_cast<size_t>(n));
    return blanks;
}

Text RepeatChar(int16_t n, int16_t code) {
    if (n < 0) FatalError(ERROR_ILLEGAL_ARGUMENT);
    CheckCode(code);
    Text copies = Text::Sized(n);
    if (n > 0) memset(copies.Bytes(), code, static_cast<size_t>(n));
    return copies;
}

Text RepeatChar(int16_t n, const Text& character) {
    if (character.IsEmpty()) FatalError(ERROR_ILLEGAL_ARGUMENT);
    return RepeatChar(n, static_cast<int16_t>(character.At(0)));
}

Text CharFromCode(int16_t code) {
    CheckCode(code);
    uint8_t byte = static_cast<uint8_t>(code);
    return Text(&byte, 1);
}

Text CharFromCode(int16_t first, int16_t second) {
    CheckCode(first);
    CheckCode(second);
    uint8_t bytes[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
    return Text(bytes, 2);
}

int16_t CharCode(const Text& text) {
    if (text.IsEmpty()) FatalError(ERROR_ILLEGAL_ARGUMENT);
    return text.At(0);
}

int16_t CharCodeOrMinusOne(const Text& text) { return text.IsEmpty() ? -1 : text.At(0); }

Text UpperCase(const Text& text) {
    Text upper = text;
    uint8_t* bytes = upper.Bytes();
    for (int16_t i = 0; i < upper.Length(); ++i) {
        uint8_t c = bytes[i];
        if (c >= 'a' && c <= 'z') {
            bytes[i] = static_cast<uint8_t>(c - ('a' - 'A'));
            continue;
        }
        switch (c) {
            case 0x84: bytes[i] = 0x8E; break;
            case 0x94: bytes[i] = 0x99; break;
            case 0x81: bytes[i] = 0x9A; break;
            case 0x82: bytes[i] = 0x90; break;
            case 0xA4: bytes[i] = 0xA5; break;
            case 0x86: bytes[i] = 0x8F; break;
            case 0x87: bytes[i] = 0x80; break;
            default: break;
        }
    }
    return upper;
}

int16_t TextLength(const Text& text) { return text.Length(); }
