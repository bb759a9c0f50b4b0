// KVTEST.EXE: the shared tables of cases run on the real machine. Each case
// that fails is printed with what came back; the last line is
// "N passed, N failed". A fatal run-time error inside a case returns here
// with its number, which is what the error cases expect.
#include <stdint.h>
#include <string.h>

#include "lifecycle/program.h"
#include "platform/machine.h"
#include "services/runtime/fatal_error.h"
#include "services/runtime/number_format.h"
#include "services/runtime/text.h"
#include "services/runtime/text_functions.h"
#include "tests/tables/format_number_cases.h"
#include "tests/tables/hot_key_cases.h"
#include "tests/tables/text_function_cases.h"

extern "C" {
__attribute__((returns_twice)) int kv_set_jump(uint32_t* buffer);
[[noreturn]] void kv_long_jump(uint32_t* buffer, int value);
// The resident kernel's hot-key rule and the plan bytes it reads, at the
// start of the code segment (resident_kernel.S).
extern char pc_kernel_hot_key_matches[], pc_kernel_shifts_match[];
extern char pc_kernel_hot_key_scan[], pc_kernel_hot_key_compared[], pc_kernel_hot_key_required[],
    pc_kernel_hot_key_either_shift[];
}

namespace {

uint32_t jumpBuffer[6] = {};
int16_t caseRunning = 0;
int16_t passed = 0;
int16_t failed = 0;

void Write(const void* bytes, uint16_t count) {
    if (count == 0) return;
    MachineRegisters regs;
    FarAddress at = NearToFar(bytes, count);
    regs.ax = DOS_WRITE_FILE << 8;
    regs.bx = 1;
    regs.cx = count;
    regs.dx = at.offset;
    regs.ds = at.segment;
    MachineCallInterrupt(DOS_INTERRUPT, regs);
}

void Write(const char* text) { Write(text, static_cast<uint16_t>(strlen(text))); }

void WriteNumber(int32_t value) {
    char digits[12] = {};
    int16_t at = 11;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    Write(digits + at);
}

void WriteText(const Text& text) {
    Write("\"");
    Write(text.Bytes(), static_cast<uint16_t>(text.Length()));
    Write("\"");
}

// Runs one call; 0 when it returned, else the fatal error it ended with.
template <typename Call>
int16_t ErrorOf(Call call) {
    caseRunning = -1;
    int code = kv_set_jump(jumpBuffer);
    if (code == 0) {
        call();
        caseRunning = 0;
        return 0;
    }
    caseRunning = 0;
    return static_cast<int16_t>(code);
}

// One case's verdict; a failure is printed with the table, the index and the result.
void Verdict(bool good, const char* table, int16_t index, int16_t error, const Text& result) {
    if (good) {
        ++passed;
        return;
    }
    ++failed;
    Write("FAIL ");
    Write(table);
    Write("[");
    WriteNumber(index);
    Write("]: ");
    if (error != 0) {
        Write("error ");
        WriteNumber(error);
    } else {
        WriteText(result);
    }
    Write("\r\n");
}

template <typename Case, size_t N, typename Call>
void RunTextCases(const char* table, const Case (&cases)[N], Call call) {
    for (size_t i = 0; i < N; ++i) {
        const Case& c = cases[i];
        Text result;
        int16_t error = ErrorOf([&] { result = call(c); });
        bool good = c.error != 0 ? error == c.error : error == 0 && result == Text(c.expected);
        Verdict(good, table, static_cast<int16_t>(i), error, result);
    }
}

void RunFormatNumber() {
    for (size_t i = 0; i < sizeof FORMAT_NUMBER_CASES / sizeof FORMAT_NUMBER_CASES[0]; ++i) {
        const FormatNumberCase& c = FORMAT_NUMBER_CASES[i];
        Text result;
        int16_t error = ErrorOf([&] { result = FormatNumber(c.mask, c.value); });
        Verdict(error == 0 && result == Text(c.expected), "FORMAT_NUMBER_CASES", static_cast<int16_t>(i), error, result);
    }
}

void RunTextFunctions() {
    RunTextCases("TEXT_LEFT_CASES", TEXT_LEFT_CASES, [](const TextCountCase& c) { return TextLeft(c.text, c.n); });

    for (size_t i = 0; i < sizeof SPACES_CASES / sizeof SPACES_CASES[0]; ++i) {
        const SpacesCase& c = SPACES_CASES[i];
        Text result;
        int16_t error = ErrorOf([&] { result = Spaces(c.n); });
        bool good = c.error != 0 ? error == c.error : error == 0 && result.Length() == c.length;
        for (int16_t k = 0; good && c.error == 0 && k < result.Length(); ++k) good = result.At(k) == ' ';
        Verdict(good, "SPACES_CASES", static_cast<int16_t>(i), error, result);
    }
    for (size_t i = 0; i < sizeof REPEAT_CODE_CASES / sizeof REPEAT_CODE_CASES[0]; ++i) {
        const RepeatCodeCase& c = REPEAT_CODE_CASES[i];
        Text result;
        int16_t error = ErrorOf([&] { result = RepeatChar(c.n, c.code); });
        bool good = c.error != 0 ? error == c.error : error == 0 && result.Length() == c.length;
        for (int16_t k = 0; good && c.error == 0 && k < result.Length(); ++k) good = result.At(k) == c.code;
        Verdict(good, "REPEAT_CODE_CASES", static_cast<int16_t>(i), error, result);
    }
    for (size_t i = 0; i < sizeof CHAR_CODE_CASES / sizeof CHAR_CODE_CASES[0]; ++i) {
        const CharCodeCase& c = CHAR_CODE_CASES[i];
        int16_t orMinusOne = 0;
        int16_t error = ErrorOf([&] { orMinusOne = CharCodeOrMinusOne(c.text); });
        bool good = error == 0 && orMinusOne == c.codeOrMinusOne;
        Verdict(good, "CHAR_CODE_CASES", static_cast<int16_t>(i), error, RepeatChar(1, static_cast<int16_t>(orMinusOne & 0xFF)));
    }
    for (size_t i = 0; i < sizeof UPPER_CASE_CASES / sizeof UPPER_CASE_CASES[0]; ++i) {
        const UpperCaseCase& c = UPPER_CASE_CASES[i];
        Text result;
        int16_t error = ErrorOf([&] { result = UpperCase(c.text); });
        Verdict(error == 0 && result == Text(c.expected), "UPPER_CASE_CASES", static_cast<int16_t>(i), error, result);
    }
}

uint16_t CodeSegment() {
    uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

uint16_t CodeOffset(const char* label) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(label)); }

// The kernel's own rule, as its keyboard hook asks it: with the plan in the
// kernel's bytes and the case's flags at 0040:0017 (the keyboard's
// interrupt held off meanwhile), its routine near-called as the hook does.
bool KernelHotKeyFires(const ResidentPlan& plan, uint8_t shiftFlags, uint8_t scan) {
    uint16_t code = CodeSegment();
    FarPokeByte(code, CodeOffset(pc_kernel_hot_key_scan), plan.hotKeyScan);
    FarPokeByte(code, CodeOffset(pc_kernel_hot_key_compared), plan.hotKeyCompared);
    FarPokeByte(code, CodeOffset(pc_kernel_hot_key_required), plan.hotKeyRequired);
    FarPokeByte(code, CodeOffset(pc_kernel_hot_key_either_shift), plan.hotKeyEitherShift);
    bool shiftsAlone = plan.hotKeyScan == HOT_KEY_SHIFTS_ALONE;
    uint16_t rule = CodeOffset(shiftsAlone ? pc_kernel_shifts_match : pc_kernel_hot_key_matches);
    DisableInterrupts();
    uint8_t flags = FarPeekByte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS);
    FarPokeByte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS, shiftFlags);
    uint16_t ax = scan;
    bool fires = false;
    asm volatile("callw *%2\n\tsetz %1" : "+a"(ax), "=q"(fires) : "r"(rule) : "cc", "memory");
    FarPokeByte(BIOS_DATA_SEGMENT, BDA_SHIFT_FLAGS, flags);
    EnableInterrupts();
    return fires;
}

void RunHotKeyRule() {
    for (size_t i = 0; i < sizeof HOT_KEY_CASES / sizeof HOT_KEY_CASES[0]; ++i) {
        const HotKeyCase& c = HOT_KEY_CASES[i];
        ResidentPlan plan;
        PlanHotKey(plan, c.requiredShifts, c.ignoredShifts, c.scanCode, c.shiftSidesApart);
        bool fires = KernelHotKeyFires(plan, c.shiftFlags, c.scan);
        Verdict(fires == c.fires, "HOT_KEY_CASES", static_cast<int16_t>(i), 0, Text(fires ? "fires" : "quiet"));
    }
}

[[noreturn]] void EndRun() {
    MachineRegisters regs;
    regs.ax = static_cast<uint16_t>(DOS_END_PROGRAM << 8 | (failed != 0 ? 1 : 0));
    MachineCallInterrupt(DOS_INTERRUPT, regs);
    for (;;) {
    }
}

}  // namespace

// Takes the place of the program's fatal error exit: the case that raised it
// gets the number back.
void FatalError(int16_t number) {
    if (caseRunning != 0) kv_long_jump(jumpBuffer, number);
    Write("fatal error ");
    WriteNumber(number);
    Write(" outside a case\r\n");
    ++failed;
    EndRun();
}

void RunProgram() {
    Write("KVTEST: tables on the 16-bit build\r\n");
    RunFormatNumber();
    RunTextFunctions();
    RunHotKeyRule();
    Write("text storage free: ");
    WriteNumber(TextStorageFreeBytes());
    Write("\r\n");
    WriteNumber(passed);
    Write(" passed, ");
    WriteNumber(failed);
    Write(" failed\r\n");
    EndRun();
}
