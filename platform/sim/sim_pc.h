// The simulated PC of the host build: memory, BIOS, DOS, volumes and expanded
// memory behind the functions of platform/machine.h, plus the means for tests
// and the terminal front end to build a PC, drive its keyboard and clock, and
// look at what the program did to it.
//
// One PC exists at a time. SimReset() gives a fresh one; every other call
// works on it. Paths given to the Sim* functions are DOS paths with a drive
// letter ("C:\\UTIL\\A.TXT"); case does not matter.
#pragma once

#include <stdint.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine.h"

// ---------------------------------------------------------------------------
// Building the PC

// A fresh PC: 1 MB of memory, colour 80x25 text in mode 3 with a blank screen
// (spaces in 07h), cursor at 0,0, the BIOS data area filled in, every vector
// pointing at the sim's BIOS or DOS, a PSP with an empty command tail and an
// empty environment, drive C: as an empty in-memory volume (default geometry
// below) and the default drive, EMS present with 64 free pages, an enhanced
// keyboard, the date 2026-12-22 (a Tuesday), tick count 0.
void SimReset();

// What INT 21h AX=7303h (extended free space) does for a drive: answer,
// return as a DOS without the FAT32 calls does (carry clear, AL = 0, the
// buffer untouched), or fail (carry set, AX = 15h).
enum class SimExtendedFreeSpace : uint8_t { Answered, Unknown, Failing };

struct SimGeometry {
    uint16_t sectorsPerCluster = 4;
    uint16_t bytesPerSector = 512;
    uint16_t totalClusters = 20000;
    uint16_t freeClusters = 10000;
    bool writeProtected = false;
    bool notReady = false;
    SimExtendedFreeSpace extendedFreeSpace = SimExtendedFreeSpace::Answered;
    // The 32-bit cluster counts AX=7303h answers; 0 takes the 16-bit count
    // above. AH=36h answers the 16-bit counts whatever these say, as a DOS
    // clamps a large drive there.
    uint32_t extendedTotalClusters = 0;
    uint32_t extendedFreeClusters = 0;
};

// Adds (or replaces) drive `letter` as an empty in-memory volume.
void SimAddVolume(char letter, const SimGeometry& geometry = SimGeometry());
// Shows a host directory as drive `letter`, the way an emulator's mount does:
// 8.3 upper-case names (long or clashing names mangled, e.g. LONGNA~1.TXT),
// names beginning with a dot ordinary files, a symbolic link shown as a file
// of the link's own size, never followed; a file of several hard links with
// its size at one of its names and empty at the others; no directory
// read-only; one that cannot be read refuses its search with error 5; a
// file system mounted below shown as a hidden directory (see
// SimWalkHostMounts); free
// space from the host file system: AX=7303h answers its true figures, AH=36h
// clamps them to 16-bit cluster counts. A current directory may be as long
// as the host allows. Writes through DOS go to the host directory.
void SimMountHostDirectory(char letter, const std::string& hostPath);
// Whether the file systems mounted below host volumes are shown as plain
// directories, which a walk goes into, instead of hidden ones. SimReset
// hides them again.
void SimWalkHostMounts(bool walk);
void SimRemoveVolume(char letter);
// Changes the geometry figures of an existing volume (write protection and
// readiness included); the files stay.
void SimSetGeometry(char letter, const SimGeometry& geometry);
SimGeometry SimVolumeGeometry(char letter);

// Entries on an in-memory volume; missing parent directories are created.
// Names are taken as 8.3 and upper-cased. Attribute bits: 01h read-only, 02h
// hidden, 04h system, 08h volume label, 10h directory, 20h archive.
void SimAddDirectory(const std::string& path, uint8_t attributes = 0x10);
void SimAddFile(const std::string& path, uint32_t sizeBytes, uint8_t attributes = 0x20);
void SimAddFileContents(const std::string& path, const std::vector<uint8_t>& bytes,
                        uint8_t attributes = 0x20);
// The volume label of the drive (an 08h entry in its root).
void SimSetVolumeLabel(char letter, const std::string& label);

void SimSetDefaultDrive(char letter);
// Makes the path the current directory of its drive (it must exist).
void SimSetCurrentDirectory(const std::string& path);

// Environment strings as "NAME=value" entries, in order.
void SimSetEnvironment(const std::vector<std::string>& entries);
// The command tail as DOS passes it (usually with a leading blank): " /R".
void SimSetCommandTail(const std::string& tail);
// Standard output (handle 1) redirected as `KELVORAN > FILE` does it: what is
// written there is kept, and SimStandardOutput gives it back; nothing of it
// reaches the screen. Until SimReset.
void SimRedirectStandardOutput();
std::string SimStandardOutput();
// The floor that ProgramMinimumParagraphs() reports (default 1810h).
void SimSetProgramMinimumParagraphs(uint16_t paragraphs);

// Text modes 2, 3 and 7; rows 25, 43 or 50 (the BIOS rows byte and the font).
// Clears the screen and homes the cursor. Mode 7 means a monochrome adapter.
void SimSetVideoMode(uint8_t mode, uint8_t rows = 25);

// Expanded memory: present with `freePages` 16 KB pages, or absent (the
// int 67h vector then still points somewhere, but without "EMMXXXX0").
void SimSetEms(bool present, uint16_t freePages = 64);
// false: the BIOS lacks the enhanced keyboard functions 10h/11h/12h (they
// leave AX unchanged) and 0040:0096 bit 4 is clear.
void SimSetEnhancedKeyboard(bool present);
// Off: DOS calls no INT 28h while it waits for a key at the console (DOSBox's
// DOS); a real DOS does.
void SimSetDosIdleCalls(bool on);
void SimSetDate(uint16_t year, uint8_t month, uint8_t day);
void SimSetTicks(uint32_t ticks);
// What the sim's own int 24h handler answers when no program handler is
// installed: 0 ignore, 1 retry, 2 abort, 3 fail (default).
void SimSetDefaultCriticalAnswer(uint8_t answer);
// Simulated ticks without any script event left after which a program that
// keeps polling the keyboard or the clock is taken to hang (default 2000000).
void SimSetHangLimitTicks(uint32_t ticks);

// ---------------------------------------------------------------------------
// The keyboard script: scan codes sent through int 9 when the tick count
// reaches their time. "at" helpers take an absolute tick; the others schedule
// after the last queued event (or now, if later), `delayTicks` apart.

// Scan codes of the keys the system and its tests use.
namespace sim_scan {
constexpr uint8_t ESC = 0x01;
constexpr uint8_t ENTER = 0x1C;
constexpr uint8_t CTRL = SCAN_CTRL;
constexpr uint8_t LEFT_SHIFT = SCAN_LEFT_SHIFT;
constexpr uint8_t RIGHT_SHIFT = SCAN_RIGHT_SHIFT;
constexpr uint8_t ALT = SCAN_ALT;
constexpr uint8_t SPACE = 0x39;
constexpr uint8_t CAPS_LOCK = 0x3A;
constexpr uint8_t F1 = 0x3B;
constexpr uint8_t F10 = 0x44;
constexpr uint8_t NUM_LOCK = 0x45;
constexpr uint8_t SCROLL_LOCK = 0x46;
constexpr uint8_t UP = 0x48;
constexpr uint8_t END = 0x4F;
constexpr uint8_t F11 = 0x57;
constexpr uint8_t F12 = 0x58;
constexpr uint8_t D = 0x20;
constexpr uint8_t U = 0x16;
constexpr uint8_t BREAK = 0x46;  // with the E0h prefix and Ctrl held: Ctrl+Break
}  // namespace sim_scan

// One raw byte from the keyboard at tick `atTick` (make code, or make|80h
// for a break code, or E0h as a prefix).
void SimQueueScanCodeAt(uint32_t atTick, uint8_t scanCode);
// Make and break of one key; `grey` sends the E0h prefix before each.
void SimPressKey(uint8_t scan, bool grey = false, uint32_t delayTicks = 1);
// Holds a modifier (make code of Shift, Ctrl or Alt) around one key.
void SimPressWithModifier(uint8_t modifierScan, uint8_t scan, uint32_t delayTicks = 1);
void SimPressAltKey(uint8_t scan, uint32_t delayTicks = 1);
void SimPressCtrlKey(uint8_t scan, uint32_t delayTicks = 1);
// Ctrl+Break as an enhanced keyboard sends it.
void SimPressCtrlBreak(uint32_t delayTicks = 1);
void SimKeyEscape(uint32_t delayTicks = 1);
// Types printable ASCII text (Shift for upper case and shifted symbols) and
// "\r" as Enter.
void SimTypeText(const std::string& text, uint32_t delayTicks = 1);
// Puts an ascii/scan word straight into the BIOS buffer (no int 9).
void SimPushBiosKey(uint8_t ascii, uint8_t scan);
// The shift flags at 0040:0017, set directly (e.g. Num Lock on).
void SimSetShiftFlags(uint8_t flags);
// Script events not sent yet.
size_t SimPendingKeyEvents();
// Words waiting in the BIOS keyboard buffer, oldest first (ascii | scan<<8).
std::vector<uint16_t> SimBiosKeyBuffer();

// ---------------------------------------------------------------------------
// Running the program

enum class SimEnd {
    Returned,  // the body returned
    Exited,    // INT 21h AH=4Ch
    Resident,  // INT 21h AH=31h
    Aborted,   // a critical error answered Abort (INT 24h AL=2)
    Removed,   // the resident program removed itself (MachineRemoveResident)
};

struct SimRunResult {
    SimEnd end = SimEnd::Returned;
    uint8_t exitCode = 0;
    uint16_t residentParagraphs = 0;  // DX of AH=31h
};

// The end of the program on the host: thrown by the sim's DOS, caught by SimRun.
struct SimProgramEnd {
    SimEnd end = SimEnd::Exited;
    uint8_t exitCode = 0;
    uint16_t residentParagraphs = 0;
};

// A program that cannot go on on the simulated PC (it waits for a key or a
// tick that the script will never give, or asks for something the sim does not
// offer). Not caught by SimRun: the test fails with the message.
struct SimFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

SimRunResult SimRun(const std::function<void()>& body);

// A handler of "another program" on a vector, for tests (a foreign int 24h,
// a resident program hooked before ours, ...). It returns true to chain to
// the vector it replaced. Returns that vector.
using SimForeignHandler = std::function<bool(MachineRegisters& frame)>;
FarAddress SimInstallForeignHandler(uint8_t vector, SimForeignHandler handler);


// A mouse driver on int 33h (none by default: the vector holds an IRET).
// `stateBytes`: the size of its state that function 15h reports (0: the
// driver knows no 15h-17h). Its events come at the ticks given: the
// position moved by dx, dy (pixels, within 640 x 200) and the buttons held
// (bit 0 left, bit 1 right) from then on.
void SimInstallMouseDriver(uint16_t stateBytes);
void SimQueueMouseEventAt(uint32_t atTick, int16_t dx, int16_t dy, uint16_t buttons);
struct SimMouseState {
    int16_t cursorCounter = -1;  // shown at 0
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t buttons = 0;
    uint16_t leftPresses = 0;    // since function 05h last asked
    uint16_t mask = 0;           // of the event handler
    FarAddress handler;
    // Calls of the handler, and those of them made while its memory held the
    // resident program's image (not run).
    int handlerCalls = 0;
    int callsIntoImage = 0;
};
SimMouseState SimMouse();

// ---------------------------------------------------------------------------
// Looking at the PC

// The visible text page (mode 7: B000h, else B800h), 1-based positions.
uint8_t SimCellChar(int row1, int column1);
uint8_t SimCellAttribute(int row1, int column1);
std::string SimScreenRowText(int row1);        // all columns of the row
std::vector<std::string> SimScreenText();      // every row
// Writes text into the frame buffer (tests that need a "user's screen").
void SimWriteScreenText(int row1, int column1, const std::string& text, uint8_t attribute = 0x07);
uint8_t* SimFrameBuffer();  // the visible page's first byte in simulated memory
int SimScreenRows();
int SimScreenColumns();
// BIOS cursor of page 0, 0-based as the BIOS keeps it.
int SimCursorRow();
int SimCursorColumn();
uint16_t SimCursorShape();  // start line << 8 | end line
uint8_t SimVideoMode();
uint8_t SimBorderColour();
int SimVideoModeSets();     // int 10h AH=00h calls since SimReset

struct SimTone {
    uint16_t divisor = 0;
    uint32_t startTick = 0;
    uint32_t endTick = 0;    // equal to startTick while still sounding
    bool sounding = false;
};
std::vector<SimTone> SimTones();
uint32_t SimTicks();

// Files and directories as the volumes hold them.
bool SimExists(const std::string& path);
bool SimFileExists(const std::string& path);
uint32_t SimFileSize(const std::string& path);          // 0 when missing
int SimFileAttributes(const std::string& path);          // -1 when missing
std::vector<uint8_t> SimFileContents(const std::string& path);
// Names (8.3, upper case) in a directory, in directory order.
std::vector<std::string> SimDirectoryNames(const std::string& path);
char SimDefaultDrive();
std::string SimCurrentDirectory(char letter);  // "C:\\UTIL", "C:\\" for a root
uint16_t SimFreeClusters(char letter);
int SimOpenFileCount();                         // DOS handles of files still open

FarAddress SimVector(uint8_t vector);
void SimSetVector(uint8_t vector, FarAddress address);
// True when the vector holds the sim's own BIOS/DOS entry it had at reset.
bool SimVectorIsOriginal(uint8_t vector);

// DOS memory: the program's block (paragraphs) and the largest free block.
uint16_t SimProgramBlockParagraphs();
uint16_t SimLargestFreeParagraphs();
uint16_t SimEmsFreePages();
int SimEmsHandlesInUse();

// Calls of one function by the program since SimReset: INT 21h by AH, for
// tests that check a service did (not) reach DOS.
int SimDosCallCount(uint8_t ah);
// All INT 21h calls since SimReset, whatever their function.
long long SimDosCallTotal();
int SimCriticalErrorCount();  // int 24h raised by the sim's DOS
// Whether the sim's DOS has the long-name functions (71h; on after SimReset),
// and how many of their searches are open.
void SimSetLongNames(bool on);
int SimLongSearchesOpen();

// Live input (the terminal front end): called at each poll of the keyboard or
// the clock while the key script is empty, instead of counting towards the
// hang limit; it may queue keys. An empty function turns it off.
void SimSetIdleHook(std::function<void()> hook);
