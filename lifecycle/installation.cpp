// Installation and residency: the hot key, the memory given back, the sign-on
// banner, then the loop of sleeps and activations until the user removes the
// program.
#include "lifecycle/installation.h"

#include "lifecycle/activation.h"
#include "lifecycle/program_state.h"
#include "screen/framed_window.h"
#include "screen/saved_screen.h"
#include "screen/text_utilities.h"
#include "services/console/console.h"
#include "services/console/keyboard_hook.h"
#include "services/console/keys.h"
#include "services/dos/dos_process.h"
#include "services/residency/program_memory.h"
#include "services/residency/resident.h"
#include "services/runtime/number_format.h"
#include "services/runtime/program_end.h"
#include "services/runtime/text_functions.h"

namespace {

constexpr int16_t BANNER_TEXT_WIDTH = 47;
constexpr int16_t CATALOG_FIELD_WIDTH = 25;

// The lines under the title, each right-aligned in the banner.
constexpr char BANNER_MAKER[] = "The KELVORAN project";
constexpr char BANNER_PURPOSE[] = "Free disk space pop-up for DOS";
constexpr char BANNER_PLATFORMS[] = "For DOSBox, FreeDOS and 386 PCs";
// Where the catalogue is had, after "Call for Free Catalog:".
constexpr char CATALOG_SOURCE[] = "README in the package";
constexpr char DISTRIBUTION_NOTICE[] = "Free to copy and share. No warranty is given.  ";

Text PadLeft(const char* text, int16_t width) { return TextRight(Spaces(width) + text, width); }

void PrintBannerLine(int16_t row, const char* text) {
    PrintAt(row, 17, PadLeft(text, BANNER_TEXT_WIDTH));
    EndLine();
}

// The banner is drawn on black, but for its last line.
void SetBannerColour(int16_t foreground) { SetColour(foreground, BLACK); }

void DrawBanner() {
    DrawFrame(6, 15, 16, 65, Text());
    SetBannerColour(YELLOW);
    PrintAsciiAt(7, 17, "KELVORAN:");
    SetBannerColour(LIGHT_GREY);
    PrintText(Text(" disk space pop-up (c) 20") + TextRight(DateText(), 2));
    EndLine();
    PrintBannerLine(9, BANNER_MAKER);
    PrintBannerLine(10, BANNER_PURPOSE);
    PrintBannerLine(11, BANNER_PLATFORMS);
    SetBannerColour(WHITE);
    PrintAsciiAt(12, 17, "Call for Free Catalog:");
    SetBannerColour(LIGHT_GREY);
    PrintText(PadLeft(CATALOG_SOURCE, CATALOG_FIELD_WIDTH));
    EndLine();
    DrawDivider(13, 15, 65);
    PrintAsciiAt(14, 17, DISTRIBUTION_NOTICE);
    EndLine();
    SetColour(YELLOW, RED);
    PrintAsciiAt(15, 17, "  Installed.        Press <ALT>+D to activate. ");
    EndLine();
    SetBannerColour(LIGHT_GREY);
}

// U while another program has hooked the same vectors since the installation:
// say why the program stays, until a key is pressed.
void ShowRemovalRefused() {
    SavedScreen screen;
    SaveScreen(screen);
    KeepScreenForBreak(&screen.image, screen.cursorRow, screen.cursorColumn);
    SetColour(RED, LIGHT_GREY);
    DrawFrame(10, 16, 14, 64, Text(" KELVORAN "));
    SetColour(BLUE, LIGHT_GREY);
    PrintAsciiAt(11, 18, "Cannot be removed: a program loaded after");
    PrintAsciiAt(12, 18, "it has taken over the same interrupts.");
    SetColour(DARK_GREY, LIGHT_GREY);
    PrintAsciiAt(13, 18, "Press any key; Alt+D still works.");
    while (ReadKey().IsEmpty()) {
    }
    RestoreScreen(screen);
    KeepScreenForBreak(nullptr, 0, 0);
}

// A figure in plain decimal, then the rest of the sentence.
void PrintFigure(int32_t value, const char* rest) {
    char digits[DECIMAL_CHARS] = {};
    PrintText(Text(reinterpret_cast<const uint8_t*>(digits), WriteDecimal(value, digits)));
    PrintAscii(rest);
}

// The one line that says why the program could not stay resident, with the
// figure that tells how to mend it.
[[noreturn]] void RefuseWithoutSwapStorage(const SwapSetUp& setUp) {
    PrintAscii("KELVORAN not installed: swap file ");
    PrintAscii(SWAP_FILE_PATH);
    if (setUp.failure == SwapFailure::NoDrive) {
        PrintAscii(": no such drive.");
    } else if (setUp.failure == SwapFailure::NoRoom) {
        PrintAscii(" needs ");
        PrintFigure(setUp.bytesNeeded, " bytes free.");
    } else {
        PrintAscii(" cannot be created, error ");
        PrintFigure(setUp.dosError, ".");
    }
    EndLine();
    TerminateProgram(FAILURE_EXIT_CODE);
}

}  // namespace

void InstallAndServe() {
    // Two copies would share the hot key and the swap file.
    if (ResidentCopyPresent()) {
        PrintAscii("KELVORAN is already resident.");
        EndLine();
        TerminateProgram(FAILURE_EXIT_CODE);
    }
    RegisterHotKey(HOT_KEY);
    ResizeProgramMemory(-MEMORY_RELEASE_BYTES);
    // Before the banner says "Installed.": without swap storage it would be
    // a promise the first sleep breaks.
    SwapSetUp setUp;
    if (!SetUpSwapStorage(Text(SWAP_FILE_PATH), -1, setUp)) RefuseWithoutSwapStorage(setUp);
    SaveScreen(bannerScreen);
    DrawBanner();
    WaitSecondsOrKey(BANNER_WAIT_SECONDS);
    RestoreScreen(bannerScreen);
    for (;;) {
        ResidentSleep(Text(SWAP_FILE_PATH), -1);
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
