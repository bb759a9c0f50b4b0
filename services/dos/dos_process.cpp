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

// The name of an entry, and the key asked for, end at NUL, "=" or a blank.
bool EndsEnvironmentName(uint8_t c) { return c == 0 || c == '=' || c == ' '; }

}  // namespace

// The length byte at 80h counts the tail without its closing CR. Only code
// 32 counts as a leading blank: DOS itself keeps a leading tab.
Text CommandTail() {
    uint16_t psp = ProgramSegmentPrefix();
    uint16_t length = FarPeekByte(psp, PSP_COMMAND_TAIL);
    if (length > MAX_COMMAND_TAIL_BYTES) length = MAX_COMMAND_TAIL_BYTES;
    uint8_t tail[MAX_COMMAND_TAIL_BYTES];
    FarRead(psp, PSP_COMMAND_TAIL + 1, tail, length);
    uint16_t first = 0;
    while (first < length && tail[first] == ' ') ++first;
    return Text(tail + first, length - first);
}

// The key ends at NUL, "=" or a blank, so "TEMP=" asks for TEMP. Matching is
// case-sensitive, as DOS stores the names: SET upper-cases them, but a
// program may have built its children's environment with lower case.
Text EnvironmentValue(const char* name) {
    const uint8_t* key = reinterpret_cast<const uint8_t*>(name);
    int16_t keyLength = 0;
    while (!EndsEnvironmentName(key[keyLength])) ++keyLength;
    uint16_t environment = FarPeekWord(ProgramSegmentPrefix(), PSP_ENVIRONMENT_SEGMENT);

    // One pass over each entry: its name against the key, the byte after
    // the key's length (0 when the entry ends there), and its end. The empty
    // entry closes the block.
    uint16_t valueStart = 0;
    uint16_t valueLength = 0;
    for (uint16_t entry = 0; keyLength != 0 && environment != 0;) {
        bool same = true;
        uint8_t after = 0;
        uint16_t end = entry;
        for (; end < MAX_ENVIRONMENT_BYTES; ++end) {
            uint8_t c = FarPeekByte(environment, end);
            if (c == 0) break;
            uint16_t at = static_cast<uint16_t>(end - entry);
            if (at < keyLength) {
                same = same && c == key[at];
            } else if (at == keyLength) {
                after = c;
            }
        }
        if (end == entry) break;
        valueStart = static_cast<uint16_t>(entry + keyLength + 1);
        if (same && valueStart <= end + 1 && EndsEnvironmentName(after)) {
            if (after != 0) valueLength = static_cast<uint16_t>(end - valueStart);
            break;
        }
        entry = static_cast<uint16_t>(end + 1);
    }
    Text value = Text::Sized(valueLength);
    if (valueLength != 0) FarRead(environment, valueStart, value.Bytes(), valueLength);
    return value;
}

// MM-DD-YYYY: the three as one figure, MMDDYYYY, whose digits are put from
// the right around the dashes. Function 2Ah cannot fail.
Text DateText() {
    MachineRegisters regs;
    DosCall(DOS_GET_DATE, regs);
    uint32_t figure = (regs.dx >> 8) * 1000000u + (regs.dx & 0xFFu) * 10000u + regs.cx;
    uint8_t date[10];
    for (int16_t at = 9; at >= 0; --at) {
        if (at == 2 || at == 5) {
            date[at] = '-';
            continue;
        }
        date[at] = static_cast<uint8_t>('0' + figure % 10);
        figure /= 10;
    }
    return Text(date, 10);
}
