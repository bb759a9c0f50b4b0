// Installation and residency: the hot key, the memory given back, the sign-on
// banner, then the loop of sleeps and activations until the user removes the
// program.
#include "lifecycle/installation.h"

#include "lifecycle/activation.h"
#include "lifecycle/program.h"
#include "lifecycle/program_state.h"
#include "lifecycle/switches.h"
#include "screen/framed_window.h"
#include "screen/saved_screen.h"
#include "screen/text_utilities.h"
#include "screen/window_lines.h"
#include "services/console/console.h"
#include "services/console/keyboard_hook.h"
#include "services/console/keys.h"
#include "services/dos/dos_files.h"
#include "services/dos/dos_process.h"
#include "services/dos/dos_services.h"
#include "services/residency/program_memory.h"
#include "services/residency/resident.h"
#include "services/runtime/number_format.h"

namespace {

// Expanded memory is the first choice of swap storage, the swap file the other.
constexpr int16_t USE_EXPANDED_MEMORY = -1;

// The banner's lines from column 17 to 63, those under the title aligned
// to the right.
constexpr int16_t BANNER_TEXT_END = 63;
constexpr char BANNER_MAKER[] = "The KELVORAN project";
constexpr char BANNER_PURPOSE[] = "Free disk space pop-up for DOS";
constexpr char BANNER_PLATFORMS[] = "For DOSBox, FreeDOS and 386 PCs";
// Where the catalogue is had, after "Call for Free Catalog:".
constexpr char CATALOG_SOURCE[] = "README in the package";

template <int16_t CHARS>
constexpr uint8_t RightAligned(const char (&)[CHARS]) {
    return static_cast<uint8_t>(BANNER_TEXT_END - (CHARS - 1) + 1);
}

// Drawn on black, but for its last line, in the frame's own colour (the one
// in force at start-up, 07h): the blanks between the texts are the frame's.
// The year follows the program's name.
constexpr WindowLine BANNER_LINES[] = {
    {7, 17, YELLOW, BLACK, "KELVORAN:", false},
    {FOLLOW_ON, 0, LIGHT_GREY, BLACK, nullptr, true},
    {9, RightAligned(BANNER_MAKER), LIGHT_GREY, BLACK, BANNER_MAKER, true},
    {10, RightAligned(BANNER_PURPOSE), LIGHT_GREY, BLACK, BANNER_PURPOSE, true},
    {11, RightAligned(BANNER_PLATFORMS), LIGHT_GREY, BLACK, BANNER_PLATFORMS, true},
    {12, 17, WHITE, BLACK, "Call for Free Catalog:", false},
    {12, RightAligned(CATALOG_SOURCE), LIGHT_GREY, BLACK, CATALOG_SOURCE, true},
    {14, 17, LIGHT_GREY, BLACK, "Free to copy and share. No warranty is given.  ", true},
    {15, 17, YELLOW, RED, nullptr, true},
};
constexpr int16_t BANNER_TEXT_CHARS = 47;

// `count` bytes put from `out` on, as many as there is room for before
// `end`; where the next would go.
uint8_t* PutClipped(uint8_t* out, const uint8_t* end, const char* bytes, int16_t count) {
    for (; count > 0 && out != end; --count) *out++ = static_cast<uint8_t>(*bytes++);
    return out;
}

// "  Installed.        Press <ALT>+D to activate. ", with the hot key the
// user chose, to the right; a long key takes the room of the blanks, then of
// "Installed.", and one too long for the line loses the sentence's end.
Text InstalledLine() {
    static constexpr char PRESS[] = "Press ";
    static constexpr char TO_ACTIVATE[] = " to activate. ";
    Text line("  Installed.                                   ");
    const Text& key = programState.hotKeyName;
    int16_t tailLength = static_cast<int16_t>(sizeof PRESS - 1 + key.Length() + sizeof TO_ACTIVATE - 1);
    uint8_t* end = line.Bytes() + BANNER_TEXT_CHARS;
    uint8_t* out = tailLength < BANNER_TEXT_CHARS ? end - tailLength : line.Bytes();
    out = PutClipped(out, end, PRESS, sizeof PRESS - 1);
    out = PutClipped(out, end, reinterpret_cast<const char*>(key.Bytes()), key.Length());
    PutClipped(out, end, TO_ACTIVATE, sizeof TO_ACTIVATE - 1);
    return line;
}

void DrawBanner() {
    DrawFrame(6, 15, 16, 65, Text());
    DrawDivider(13, 15, 65);
    // The date is MM-DD-YYYY: the year's last two digits end it.
    Text date = DateText();
    Text made[] = {" disk space pop-up (c) 20YY", InstalledLine()};
    uint8_t* year = made[0].Bytes() + made[0].Length() - 2;
    year[0] = date.At(8);
    year[1] = date.At(9);
    DrawWindowLines(BANNER_LINES, made);
    SetColour(LIGHT_GREY, BLACK);
}

// U while another program has hooked the same vectors since the installation:
// say why the program stays, until a key is pressed.
constexpr WindowLine REMOVAL_REFUSED_LINES[] = {
    {11, 18, BLUE, LIGHT_GREY, "Cannot be removed: a program loaded after", false},
    {12, 18, BLUE, LIGHT_GREY, "it has taken over the same interrupts.", false},
    {13, 18, DARK_GREY, LIGHT_GREY, "Press any key; Alt+D still works.", false},
};

// The pop-up's saved screen serves again: its report has closed.
void ShowRemovalRefused() {
    SavedScreen& screen = programState.popupScreen;
    SaveUserScreen(screen);
    SetColour(RED, LIGHT_GREY);
    DrawFrame(10, 16, 14, 64, Text(" KELVORAN "));
    DrawWindowLines(REMOVAL_REFUSED_LINES);
    while (ReadKey().IsEmpty()) {
    }
    RestoreUserScreen(screen);
}

// A figure in plain decimal.
void PrintFigure(int32_t value) {
    char digits[DECIMAL_CHARS + 1];
    digits[WriteDecimal(value, digits)] = 0;
    PrintAscii(digits);
}

// The one line that says why the program could not stay resident, with the
// figure that tells how to mend it.
[[noreturn]] void RefuseWithoutSwapStorage(const SwapSetUp& setUp) {
    PrintAscii("KELVORAN not installed: swap file ");
    PrintAscii(SWAP_FILE_PATH);
    if (setUp.failure == SwapFailure::NoDrive) EndWithFailureLine(": no such drive.");
    if (setUp.failure == SwapFailure::NoRoom) {
        PrintAscii(" needs ");
        PrintFigure(setUp.bytesNeeded);
        EndWithFailureLine(" bytes free.");
    }
    PrintAscii(" cannot be created, error ");
    PrintFigure(setUp.dosError);
    EndWithFailureLine(".");
}

}  // namespace

void InstallAndServe() {
    // Two copies would share the hot key and the swap file.
    if (ResidentCopyPresent()) EndWithFailureLine("KELVORAN is already resident.");
    RegisterHotKey(programState.hotKey);
    Text taker = ClaimMultiplexNumber();
    if (!taker.IsEmpty()) RefuseSwitch("hot key taken by ", taker, false);
    ResizeProgramMemory(-MEMORY_RELEASE_BYTES);
    // Before the banner says "Installed.": without swap storage it would be
    // a promise the first sleep breaks.
    Text swapFile = SWAP_FILE_PATH;
    SwapSetUp setUp;
    if (!SetUpSwapStorage(swapFile, USE_EXPANDED_MEMORY, setUp)) RefuseWithoutSwapStorage(setUp);
    SaveScreen(programState.bannerScreen);
    DrawBanner();
    WaitSecondsOrKey(BANNER_WAIT_SECONDS);
    RestoreScreen(programState.bannerScreen);
    for (;;) {
        ResidentSleep(swapFile, USE_EXPANDED_MEMORY);
        ActivationOutcome outcome = RunActivation();
        if (outcome != ActivationOutcome::Uninstall) continue;
        // Another program hooked our vectors after us: giving them back now
        // would leave its chain pointing into freed memory.
        if (!ResidentRemovalPossible()) {
            ShowRemovalRefused();
            continue;
        }
        FinishProgram();
    }
}
