// The command line's switches besides /R. A word that starts with "/" is a
// switch; anything else on the line is left to start-up as it always was.
#include "lifecycle/switches.h"

#include "services/console.h"
#include "services/dos_services.h"
#include "services/text_functions.h"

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
    "  KELVORAN /? /H   this help\n"
    "\n"
    "Keys: Alt+D  pop up (when resident)\n"
    "      Esc    stop the scan; close the report (resident: back to sleep)\n"
    "      U      in the report: close it and remove KELVORAN from memory\n"
    "\n"
    "At every start SCREEN.IMG, a copy of the screen (4008 bytes), is written to\n"
    "the directory named by TEMP, else TMP, else the current directory: the first\n"
    "one whose drive has 5000 bytes free and where the file can be made.\n"
    "Resident without expanded memory, KELVORAN sleeps in the hidden swap file\n"
    "C:\\KELVORAN.TMP, which is gone when it is removed.\n"
    "\n"
    "Errorlevels: 0 done, 1 refused or failed, 2 unknown switch.\n";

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
        for (const char* line = HELP_TEXT; *line != 0;) {
            int16_t length = 0;
            while (line[length] != '\n') ++length;
            PrintLine(Text(reinterpret_cast<const uint8_t*>(line), length));
            line += length + 1;
        }
        TerminateProgram();
    }
}
