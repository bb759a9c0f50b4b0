// What the program learns of its own process (command tail, environment) and
// the date.
#include "services/dos/dos_process.h"

#include "platform/machine.h"
#include "services/dos/dos_call.h"

namespace {

constexpr uint16_t MAX_COMMAND_TAIL_BYTES = 127;
// DOS never makes an environment larger; a block without its closing empty
// entry must not send the walk through the rest of memory.
constexpr uint16_t MAX_ENVIRONMENT_BYTES = 32768;

void AppendTwoDigits(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>('0' + value / 10 % 10);
    at[1] = static_cast<uint8_t>('0' + value % 10);
}

}  // namespace

// The length byte at 80h counts the tail without its closing CR. Only code
// 32 counts as a leading blank: DOS itself keeps a leading tab.
Text CommandTail() {
    uint16_t psp = ProgramSegmentPrefix();
    uint16_t length = FarPeekByte(psp, PSP_COMMAND_TAIL);
    if (length > MAX_COMMAND_TAIL_BYTES) length = MAX_COMMAND_TAIL_BYTES;
    uint8_t tail[MAX_COMMAND_TAIL_BYTES] = {};
    if (length > 0) FarRead(psp, PSP_COMMAND_TAIL + 1, tail, length);
    uint16_t first = 0;
    while (first < length && tail[first] == ' ') ++first;
    return Text(tail + first, length - first);
}

// The key ends at NUL, "=" or a blank, so "TEMP=" asks for TEMP. Matching is
// case-sensitive, as DOS stores the names: SET upper-cases them, but a
// program may have built its children's environment with lower case.
Text EnvironmentValue(const Text& name) {
    int16_t keyLength = 0;
    while (keyLength < name.Length()) {
        uint8_t c = name.At(keyLength);
        if (c == 0 || c == '=' || c == ' ') break;
        ++keyLength;
    }
    if (keyLength == 0) return Text();
    uint16_t environment = FarPeekWord(ProgramSegmentPrefix(), PSP_ENVIRONMENT_SEGMENT);
    if (environment == 0) return Text();

    uint16_t entry = 0;
    while (entry < MAX_ENVIRONMENT_BYTES && FarPeekByte(environment, entry) != 0) {
        uint16_t end = entry;
        while (end < MAX_ENVIRONMENT_BYTES && FarPeekByte(environment, end) != 0) ++end;
        uint16_t entryLength = static_cast<uint16_t>(end - entry);
        if (entryLength >= keyLength) {
            bool same = true;
            for (int16_t i = 0; i < keyLength && same; ++i) {
                if (FarPeekByte(environment, static_cast<uint16_t>(entry + i)) != name.At(i)) same = false;
            }
            uint8_t after = entryLength == keyLength ? 0 : FarPeekByte(environment, static_cast<uint16_t>(entry + keyLength));
            if (same && (after == 0 || after == '=' || after == ' ')) {
                if (after == 0) return Text();
                uint16_t valueStart = static_cast<uint16_t>(entry + keyLength + 1);
                Text value = Text::Sized(end - valueStart);
                if (value.Length() > 0) FarRead(environment, valueStart, value.Bytes(), static_cast<uint16_t>(value.Length()));
                return value;
            }
        }
        entry = static_cast<uint16_t>(end + 1);
    }
    return Text();
}

// Function 2Ah cannot fail.
Text DateText() {
    MachineRegisters regs;
    DosCall(DOS_GET_DATE, regs);
    uint8_t date[10] = {};
    AppendTwoDigits(date, regs.dx >> 8);
    date[2] = '-';
    AppendTwoDigits(date + 3, regs.dx & 0xFF);
    date[5] = '-';
    AppendTwoDigits(date + 6, static_cast<uint16_t>(regs.cx / 100));
    AppendTwoDigits(date + 8, static_cast<uint16_t>(regs.cx % 100));
    return Text(date, 10);
}
