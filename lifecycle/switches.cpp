// The command line's switches besides /R. A word that starts with "/" is a
// switch; anything else on the line is left to start-up as it always was.
#include "lifecycle/switches.h"

#include "services/console.h"
#include "services/dos_services.h"
#include "services/text_functions.h"

namespace {

// The README's DOS part shows this text as it stands; a test holds the two
// together.
const char* const HELP_LINES[] = {
    "KELVORAN: a disk-space pop-up for DOS. It shows the total and free bytes of",
    "the disk and the bytes used by the current directory and by the whole tree",
    "below it, each also as a percentage of the disk.",
    "",
    "  KELVORAN         one pop-up now; Esc or U ends it",
    "  KELVORAN /R      stay resident: Alt+D pops it up over any program",
    "  KELVORAN /? /H   this help",
    "",
    "Keys: Alt+D  pop up (when resident)",
    "      Esc    stop the scan; close the report (resident: back to sleep)",
    "      U      in the report: close it and remove KELVORAN from memory",
    "",
    "At every start SCREEN.IMG, a copy of the screen (4008 bytes), is written to",
    "the directory named by TEMP, else TMP, else the current directory: the first",
    "one whose drive has 5000 bytes free and where the file can be made.",
    "Resident without expanded memory, KELVORAN sleeps in the hidden swap file",
    "C:\\KELVORAN.TMP, which is gone when it is removed.",
    "",
    "Errorlevels: 0 done, 1 refused or failed, 2 unknown switch.",
};

constexpr char USAGE[] = "Usage: KELVORAN [/R | /? | /H]";
constexpr uint8_t SWITCH_MARK = '/';
constexpr uint8_t BLANK = ' ';

void PrintLine(const Text& line) {
    PrintText(line);
    EndLine();
}

bool IsKnownSwitch(const Text& word) {
    return word == Text("/R") || word == Text("/?") || word == Text("/H");
}

// The blank-separated word that starts at 0-based `at`.
Text WordAt(const Text& text, int16_t at) {
    int16_t end = at;
    while (end < TextLength(text) && text.At(end) != BLANK) ++end;
    return TextMid(text, static_cast<int16_t>(at + 1), static_cast<int16_t>(end - at));
}

}  // namespace

void HandleSwitches(const Text& commandTail) {
    Text first;
    for (int16_t at = 0; at < TextLength(commandTail);) {
        if (commandTail.At(at) == BLANK) {
            ++at;
            continue;
        }
        Text word = WordAt(commandTail, at);
        if (first.IsEmpty()) first = word;
        if (word.At(0) == SWITCH_MARK && !IsKnownSwitch(word)) {
            PrintLine(Text("KELVORAN: unknown switch ") + word);
            PrintLine(Text(USAGE));
            TerminateProgram(BAD_SWITCH_EXIT_CODE);
        }
        at = static_cast<int16_t>(at + TextLength(word));
    }
    if (first == Text("/?") || first == Text("/H")) {
        for (const char* line : HELP_LINES) PrintLine(Text(line));
        TerminateProgram();
    }
}
