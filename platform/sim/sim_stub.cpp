// Placeholder bodies while the simulated PC is being built.
#include "platform/sim/sim_pc.h"

void SimReset() {  }
void SimAddVolume(char letter, const SimGeometry& geometry) {  }
void SimMountHostDirectory(char letter, const std::string& hostPath) {  }
void SimRemoveVolume(char letter) {  }
void SimSetGeometry(char letter, const SimGeometry& geometry) {  }
SimGeometry SimVolumeGeometry(char letter) { return {}; }
void SimAddDirectory(const std::string& path, uint8_t attributes) {  }
void SimAddFile(const std::string& path, uint32_t sizeBytes, uint8_t attributes) {  }
void SimAddFileContents(const std::string& path, const std::vector<uint8_t>& bytes,
                        uint8_t attributes) {  }
void SimSetVolumeLabel(char letter, const std::string& label) {  }
void SimSetDefaultDrive(char letter) {  }
void SimSetCurrentDirectory(const std::string& path) {  }
void SimSetEnvironment(const std::vector<std::string>& entries) {  }
void SimSetCommandTail(const std::string& tail) {  }
void SimSetProgramMinimumParagraphs(uint16_t paragraphs) {  }
void SimSetVideoMode(uint8_t mode, uint8_t rows) {  }
void SimSetEms(bool present, uint16_t freePages) {  }
void SimSetEnhancedKeyboard(bool present) {  }
void SimSetDate(uint16_t year, uint8_t month, uint8_t day) {  }
void SimSetTicks(uint32_t ticks) {  }
void SimSetDefaultCriticalAnswer(uint8_t answer) {  }
void SimSetHangLimitTicks(uint32_t ticks) {  }
void SimQueueScanCodeAt(uint32_t atTick, uint8_t scanCode) {  }
void SimQueueScanCode(uint8_t scanCode, uint32_t delayTicks) {  }
void SimPressKey(uint8_t scan, bool grey, uint32_t delayTicks) {  }
void SimPressWithModifier(uint8_t modifierScan, uint8_t scan, uint32_t delayTicks) {  }
void SimPressAltKey(uint8_t scan, uint32_t delayTicks) {  }
void SimPressCtrlKey(uint8_t scan, uint32_t delayTicks) {  }
void SimPressCtrlBreak(uint32_t delayTicks) {  }
void SimKeyEscape(uint32_t delayTicks) {  }
void SimTypeText(const std::string& text, uint32_t delayTicks) {  }
void SimPushBiosKey(uint8_t ascii, uint8_t scan) {  }
void SimRaiseKeyboardInterrupt(uint8_t scanCode) {  }
uint8_t SimShiftFlags() { return {}; }
void SimSetShiftFlags(uint8_t flags) {  }
size_t SimPendingKeyEvents() { return {}; }
std::vector<uint16_t> SimBiosKeyBuffer() { return {}; }
SimRunResult SimRun(const std::function<void()>& body) { return {}; }
FarAddress SimInstallForeignHandler(uint8_t vector, SimForeignHandler handler) { return {}; }
uint8_t SimCellChar(int row1, int column1) { return {}; }
uint8_t SimCellAttribute(int row1, int column1) { return {}; }
std::string SimScreenRowText(int row1) { return {}; }
std::vector<std::string> SimScreenText() { return {}; }
void SimWriteScreenText(int row1, int column1, const std::string& text, uint8_t attribute) {  }
uint8_t* SimFrameBuffer() { return {}; }
int SimScreenRows() { return {}; }
int SimScreenColumns() { return {}; }
int SimCursorRow() { return {}; }
int SimCursorColumn() { return {}; }
uint16_t SimCursorShape() { return {}; }
uint8_t SimVideoMode() { return {}; }
uint8_t SimBorderColour() { return {}; }
int SimVideoModeSets() { return {}; }
std::vector<SimTone> SimTones() { return {}; }
uint32_t SimTicks() { return {}; }
bool SimExists(const std::string& path) { return {}; }
bool SimFileExists(const std::string& path) { return {}; }
bool SimDirectoryExists(const std::string& path) { return {}; }
uint32_t SimFileSize(const std::string& path) { return {}; }
int SimFileAttributes(const std::string& path) { return {}; }
std::vector<uint8_t> SimFileContents(const std::string& path) { return {}; }
std::vector<std::string> SimDirectoryNames(const std::string& path) { return {}; }
char SimDefaultDrive() { return {}; }
std::string SimCurrentDirectory(char letter) { return {}; }
uint16_t SimFreeClusters(char letter) { return {}; }
int SimOpenFileCount() { return {}; }
FarAddress SimDtaAddress() { return {}; }
FarAddress SimVector(uint8_t vector) { return {}; }
void SimSetVector(uint8_t vector, FarAddress address) {  }
bool SimVectorIsOriginal(uint8_t vector) { return {}; }
bool SimInterruptsEnabled() { return {}; }
uint16_t SimProgramBlockParagraphs() { return {}; }
uint16_t SimLargestFreeParagraphs() { return {}; }
uint16_t SimEmsFreePages() { return {}; }
int SimEmsHandlesInUse() { return {}; }
int SimDosCallCount(uint8_t ah) { return {}; }
int SimCriticalErrorCount() { return {}; }
void MachineCallInterrupt(uint8_t number, MachineRegisters& regs) {  }
uint8_t FarPeekByte(uint16_t segment, uint16_t offset) { return {}; }
uint16_t FarPeekWord(uint16_t segment, uint16_t offset) { return {}; }
void FarPokeByte(uint16_t segment, uint16_t offset, uint8_t value) {  }
void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {  }
void FarRead(uint16_t segment, uint16_t offset, void* into, uint16_t count) {  }
void FarWrite(uint16_t segment, uint16_t offset, const void* from, uint16_t count) {  }
FarAddress NearToFar(const void* object, uint16_t length) { return {}; }
uint16_t DataSegment() { return {}; }
uint16_t ProgramSegmentPrefix() { return {}; }
uint16_t ProgramMinimumParagraphs() { return {}; }
uint8_t PortIn(uint16_t port) { return {}; }
void PortOut(uint16_t port, uint8_t value) {  }
void DisableInterrupts() {  }
void EnableInterrupts() {  }
void HookInterrupt(uint8_t vector, InterruptHandler handler) {  }
void UnhookInterrupt(uint8_t vector) {  }
FarAddress ChainedVector(uint8_t vector) { return {}; }
