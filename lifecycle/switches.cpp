// The command line's switches. A word that starts with "/" is a switch; a
// line without one is the foreground run's, as it always was. The switches'
// lines go to standard output, so that they can be sent to a file.
#include "lifecycle/switches.h"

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

constexpr char USAGE[] = "Usage: KELVORAN [/R | /U | /? | /H]";
constexpr uint8_t SWITCH_MARK = '/';
constexpr uint8_t BLANK = ' ';

// The letter of a switch the program knows ('R' for "/R"), else 0.
uint8_t KnownSwitchLetter(const Text& word) {
    if (TextLength(word) != 2 || word.At(0) != SWITCH_MARK) return 0;
    for (const char* known = "RU?H"; *known != 0; ++known) {
        if (word.At(1) == static_cast<uint8_t>(*known)) return word.At(1);
    }
    return 0;
}

// The same rule as U in the pop-up: a copy under a later program's hooks stays.
[[noreturn]] void RemoveFromTheCommandLine() {
    // In the order of RemovalAnswer.
    static const char* const ANSWER_LINES[] = {
        "KELVORAN is not resident.",
        "KELVORAN removed from memory.",
        "KELVORAN stays: a program loaded after it took over the same interrupts.",
    };
    RemovalAnswer answer = RemoveSleepingCopy();
    PrintStandardOutputLine(ANSWER_LINES[static_cast<int>(answer)]);
    TerminateProgram(answer == RemovalAnswer::Removed ? 0 : FAILURE_EXIT_CODE);
}

// The word that starts at 0-based `at`: a blank ends it, and so does the "/"
// of a switch typed straight after it ("/R/U" is two, as "DIR/W/P" is to DOS).
Text WordAt(const Text& text, int16_t at) {
    int16_t end = static_cast<int16_t>(at + 1);
    while (end < TextLength(text) && text.At(end) != BLANK && text.At(end) != SWITCH_MARK) ++end;
    return TextMid(text, static_cast<int16_t>(at + 1), static_cast<int16_t>(end - at));
}

[[noreturn]] void RefuseTail(const Text& why) {
    PrintStandardOutputLine(why);
    PrintStandardOutputLine(Text(USAGE));
    TerminateProgram(BAD_SWITCH_EXIT_CODE);
}

}  // namespace

bool HandleSwitches(const Text& commandTail) {
    // Any unknown switch on the line is named first; a known one must be
    // alone on it, so that none is silently passed over.
    uint8_t letter = 0;
    int16_t words = 0;
    for (int16_t at = 0; at < TextLength(commandTail);) {
        if (commandTail.At(at) == BLANK) {
            ++at;
            continue;
        }
        Text word = WordAt(commandTail, at);
        ++words;
        if (word.At(0) == SWITCH_MARK) {
            letter = KnownSwitchLetter(word);
            if (letter == 0) RefuseTail(Text("KELVORAN: unknown switch ") + word);
        }
        at = static_cast<int16_t>(at + TextLength(word));
    }
    if (letter == 0) return false;
    if (words > 1) RefuseTail(Text("KELVORAN: one switch at a time, with nothing else on the line"));
    if (letter == 'U') RemoveFromTheCommandLine();
    if (letter == '?' || letter == 'H') {
        for (const char* line = HELP_TEXT; *line != 0;) {
            int16_t length = 0;
            while (line[length] != '\n') ++length;
            PrintStandardOutputLine(Text(reinterpret_cast<const uint8_t*>(line), length));
            line += length + 1;
        }
        TerminateProgram();
    }
    return true;
}
