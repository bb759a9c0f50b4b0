// The command line's switches. A word that starts with "/" is a switch; a
// line without one is the foreground run's, as it always was. The switches'
// lines go to standard output, so that they can be sent to a file.
#include "lifecycle/switches.h"

#include <string.h>

#include "lifecycle/program_state.h"
#include "services/dos/dos_files.h"
#include "services/residency/resident.h"
#include "services/runtime/program_end.h"
#include "services/runtime/text_functions.h"

namespace {

// The README's DOS part shows this text as it stands; a test holds the two
// together.
// One text, a line ending at each newline: no table of pointers beside it.
const char HELP_TEXT[] =
    "KELVORAN: a disk-space pop-up for DOS. It shows the total and free bytes of\n"
    "the disk and the bytes used by the current directory and by the whole tree\n"
    "below it, each also as a percentage of the disk.\n"
    "\n"
    "  KELVORAN         one pop-up now; Esc or U ends it\n"
    "  KELVORAN /R      stay resident: Alt+D pops it up over any program\n"
    "  KELVORAN /R /K:k with the hot key k, as CTRL+ALT+K or ALT+F12\n"
    "  KELVORAN /U      remove the resident copy from memory\n"
    "  KELVORAN /? /H   this help\n"
    "\n"
    "Keys: Alt+D  pop up (when resident)\n"
    "      Esc    stop the scan; close the report (resident: back to sleep)\n"
    "      U      in the report: close it and remove KELVORAN from memory\n"
    "      Enter  in the report: the largest directories, Tab: the largest files\n"
    "Mouse: ignored by the pop-up; the program gets it back as it left it\n"
    "\n"
    "At every start SCREEN.IMG, a copy of the screen (4008 bytes), is written to\n"
    "the directory named by TEMP, else TMP, else the current directory: the first\n"
    "one whose drive has 5000 bytes free and where the file can be made.\n"
    "Resident without expanded memory, KELVORAN sleeps in the hidden swap file\n"
    "C:\\KELVORAN.TMP, which is gone when it is removed.\n"
    "\n"
    "Errorlevels: 0 done, 1 refused or failed, 2 bad switches.\n";

constexpr char USAGE[] = "Usage: KELVORAN [/R | /U | /? | /H]\n";
constexpr uint8_t SWITCH_MARK = '/';
constexpr char REFUSAL_HEAD[] = "KELVORAN: ";
constexpr uint8_t BLANK = ' ';

// The hot key's switch: "/K:" and the key's name.
constexpr uint8_t HOT_KEY_LETTER = 'K';
constexpr int16_t HOT_KEY_NAME_AT = 3;
constexpr uint8_t NAME_JOINT = '+';
constexpr int16_t MAX_NAME_BYTES = 128;  // within a command tail

// The names longer than one letter, each followed by its value: a
// modifier's shift bits (SIDE_NAMED when a Shift is named by its side, then
// that key alone), or a function key's make code with KEY_VALUE set.
constexpr uint8_t SIDE_NAMED = 0x10;
constexpr uint8_t KEY_VALUE = 0x80;
constexpr char KEY_NAMES[] = "ALT\x08" "CTRL\x04" "SHIFT\x03" "LEFTSHIFT\x12" "RIGHTSHIFT\x11"
    "F1\xBB" "F2\xBC" "F3\xBD" "F4\xBE" "F5\xBF" "F6\xC0" "F7\xC1" "F8\xC2" "F9\xC3" "F10\xC4" "F11\xD7" "F12\xD8";
// The make codes of the digit and letter keys from 02h on; '.' is a key
// that has no name here.
constexpr char KEY_CAPS[] = "1234567890....QWERTYUIOP....ASDFGHJKL.....ZXCVBNM";
constexpr uint8_t KEY_CAPS_FIRST_SCAN = 0x02;

// The value of the modifier or key named `part` (as KEY_NAMES gives it),
// else 0.
uint8_t NameValue(const uint8_t* part, int16_t length) {
    if (length == 1 && part[0] != '.') {
        const char* cap = static_cast<const char*>(memchr(KEY_CAPS, part[0], sizeof KEY_CAPS - 1));
        return cap == nullptr ? 0 : static_cast<uint8_t>(KEY_VALUE + KEY_CAPS_FIRST_SCAN + (cap - KEY_CAPS));
    }
    for (const char* name = KEY_NAMES; *name != 0;) {
        const char* end = name;
        while (static_cast<uint8_t>(*end) >= '0' && static_cast<uint8_t>(*end) <= 'Z') ++end;
        if (end - name == length && memcmp(name, part, length) == 0) return static_cast<uint8_t>(*end);
        name = end + 1;
    }
    return 0;
}

// Each line of `lines` (each ends at its newline) to standard output.
void PrintLines(const char* lines) {
    while (*lines != 0) {
        const char* end = lines;
        while (*end != '\n') ++end;
        PrintStandardOutputLine(Text(reinterpret_cast<const uint8_t*>(lines), end - lines));
        lines = end + 1;
    }
}

// The same rule as U in the pop-up: a copy under a later program's hooks stays.
[[noreturn]] void RemoveFromTheCommandLine() {
    // In the order of RemovalAnswer.
    static const char* const ANSWER_LINES[] = {
        "KELVORAN is not resident.\n",
        "KELVORAN removed from memory.\n",
        "KELVORAN stays: a program loaded after it took over the same interrupts.\n",
    };
    RemovalAnswer answer = RemoveSleepingCopy();
    PrintLines(ANSWER_LINES[static_cast<int>(answer)]);
    TerminateProgram(answer == RemovalAnswer::Removed ? 0 : FAILURE_EXIT_CODE);
}

}  // namespace

void RefuseSwitch(const char* why, const Text& word, bool withUsage) {
    WriteStandardOutput(REFUSAL_HEAD, sizeof REFUSAL_HEAD - 1);
    WriteStandardOutput(why, static_cast<uint16_t>(strlen(why)));
    PrintStandardOutputLine(word);
    if (withUsage) PrintLines(USAGE);
    TerminateProgram(BAD_SWITCH_EXIT_CODE);
}

int16_t ParseHotKey(const uint8_t* name, int16_t length, HotKeySpec& spec, Text& shown) {
    uint8_t required = 0;
    uint8_t shownBytes[2 * MAX_NAME_BYTES];
    uint8_t* out = shownBytes;
    const uint8_t* end = name + length;
    uint8_t value;
    for (;;) {
        const uint8_t* part = name;
        while (name != end && *name != NAME_JOINT) ++name;
        int16_t partLength = static_cast<int16_t>(name - part);
        value = NameValue(part, partLength);
        bool modifier = name != end;
        if (modifier) {
            if (value == 0 || value >= KEY_VALUE) return 0;
            required |= value;
            *out++ = '<';
        }
        while (part != name) *out++ = *part++;
        if (!modifier) break;
        *out++ = '>';
        *out++ = NAME_JOINT;
        ++name;
    }
    shown = Text(shownBytes, out - shownBytes);
    // Without Ctrl or Alt the key would be lost to every program's typing.
    if (value < KEY_VALUE || (required & (SHIFT_CTRL | SHIFT_ALT)) == 0) return 0;
    spec.scanCode = static_cast<uint8_t>(value - KEY_VALUE);
    spec.shiftSidesApart = (required & SIDE_NAMED) != 0;
    required &= static_cast<uint8_t>(~SIDE_NAMED);
    spec.requiredShifts = required;
    spec.ignoredShifts = static_cast<uint8_t>(SCROLL_LOCK_ON | NUM_LOCK_ON | CAPS_LOCK_ON |
                                              ((SHIFT_RIGHT | SHIFT_LEFT) & ~required));
    return -1;
}

bool HandleSwitches(const Text& commandTail) {
    HotKeySpec& hotKey = programState.hotKey;
    Text& hotKeyName = programState.hotKeyName;
    ParseHotKey(reinterpret_cast<const uint8_t*>(DEFAULT_HOT_KEY_NAME), sizeof DEFAULT_HOT_KEY_NAME - 1, hotKey,
                hotKeyName);
    const uint8_t* at = commandTail.Bytes();
    const uint8_t* tailEnd = at + commandTail.Length();
    int16_t keyWords = 0;
    // Any unknown switch on the line is named first; a known one must be
    // alone on it, so that none is silently passed over.
    uint8_t letter = 0;
    int16_t words = 0;
    while (at != tailEnd) {
        if (*at == BLANK) {
            ++at;
            continue;
        }
        // A blank ends a word, and so does the "/" of a switch typed straight
        // after it ("/R/U" is two, as "DIR/W/P" is to DOS).
        const uint8_t* word = at;
        do ++at;
        while (at != tailEnd && *at != BLANK && *at != SWITCH_MARK);
        int16_t wordLength = static_cast<int16_t>(at - word);
        ++words;
        if (word[0] != SWITCH_MARK) continue;
        uint8_t second = wordLength >= 2 ? word[1] : 0;
        const char* why = "unknown switch ";
        bool withUsage = true;
        if (second == HOT_KEY_LETTER) {
            if (wordLength >= HOT_KEY_NAME_AT && word[2] == ':' &&
                ParseHotKey(word + HOT_KEY_NAME_AT, static_cast<int16_t>(wordLength - HOT_KEY_NAME_AT), hotKey,
                            hotKeyName) != 0) {
                ++keyWords;
                continue;
            }
            why = "not a hot key: ";
            withUsage = false;
        } else {
            letter = wordLength == 2 && (second == 'R' || second == 'U' || second == '?' || second == 'H') ? second : 0;
            if (letter != 0) continue;
        }
        RefuseSwitch(why, Text(word, wordLength), withUsage);
    }
    const char* refusal = nullptr;
    if (keyWords != 0 && letter != 'R') {
        refusal = "/K only with /R";
    } else if (letter == 0) {
        return false;
    } else if (words > 1 + keyWords || keyWords > 1) {
        refusal = "one switch at a time, with nothing else on the line";
    }
    if (refusal != nullptr) RefuseSwitch(refusal);
    if (letter == 'U') RemoveFromTheCommandLine();
    if (letter != 'R') {
        PrintLines(HELP_TEXT);
        TerminateProgram();
    }
    return true;
}
