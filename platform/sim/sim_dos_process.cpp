// The program's process on the simulated DOS.
#include "platform/sim/sim_dos_process.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_dos_files.h"
#include "platform/sim/sim_dos_memory.h"
#include "platform/sim/sim_interrupts.h"
#include "platform/sim/sim_memory.h"

namespace sim {

namespace {

constexpr uint16_t PARENT_PSP = 0x0180;   // the shell's PSP segment

uint8_t DayOfWeek(int y, int m, int d) {
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return static_cast<uint8_t>((y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7);
}

}  // namespace

void BuildEnvironment() {
    uint16_t seg = ENVIRONMENT_SEGMENT;
    uint32_t limit = ENVIRONMENT_PARAGRAPHS * 16u;
    std::vector<uint8_t> block;
    for (const std::string& e : dos.environment) {
        block.insert(block.end(), e.begin(), e.end());
        block.push_back(0);
    }
    block.push_back(0);
    block.push_back(1);
    block.push_back(0);
    const char* self = "C:\\KELVORAN.EXE";
    block.insert(block.end(), self, self + strlen(self) + 1);
    if (block.size() > limit) throw SimFailure("environment larger than the sim's environment block");
    for (uint32_t i = 0; i < limit; ++i) SetByte(seg, static_cast<uint16_t>(i), i < block.size() ? block[i] : 0);
}

void BuildCommandTail() {
    std::string tail = dos.commandTail.substr(0, 126);
    SetByte(PSP_SEGMENT, 0x80, static_cast<uint8_t>(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i) SetByte(PSP_SEGMENT, static_cast<uint16_t>(0x81 + i), static_cast<uint8_t>(tail[i]));
    SetByte(PSP_SEGMENT, static_cast<uint16_t>(0x81 + tail.size()), 0x0D);
}

void BuildPsp() {
    for (uint16_t i = 0; i < 0x100; ++i) SetByte(PSP_SEGMENT, i, 0);
    SetWord(PSP_SEGMENT, 0x00, 0x20CD);
    SetWord(PSP_SEGMENT, 0x02, MEMORY_TOP);
    for (int i = 0; i < 3; ++i) {
        FarAddress v = ReadVector(static_cast<uint8_t>(0x22 + i));
        SetWord(PSP_SEGMENT, static_cast<uint16_t>(0x0A + 4 * i), v.offset);
        SetWord(PSP_SEGMENT, static_cast<uint16_t>(0x0C + 4 * i), v.segment);
    }
    SetWord(PSP_SEGMENT, 0x16, PARENT_PSP);
    const uint8_t jft[5] = {1, 1, 1, 0, 2};
    for (int i = 0; i < 20; ++i) SetByte(PSP_SEGMENT, static_cast<uint16_t>(0x18 + i), i < 5 ? jft[i] : 0xFF);
    SetWord(PSP_SEGMENT, 0x2C, ENVIRONMENT_SEGMENT);
    SetWord(PSP_SEGMENT, 0x32, HANDLE_COUNT);
    SetWord(PSP_SEGMENT, 0x34, 0x18);
    SetWord(PSP_SEGMENT, 0x36, PSP_SEGMENT);
    SetByte(PSP_SEGMENT, 0x50, 0xCD);
    SetByte(PSP_SEGMENT, 0x51, 0x21);
    SetByte(PSP_SEGMENT, 0x52, 0xCB);
    for (uint16_t i = 0x5D; i < 0x68; ++i) SetByte(PSP_SEGMENT, i, ' ');
    for (uint16_t i = 0x6D; i < 0x78; ++i) SetByte(PSP_SEGMENT, i, ' ');
    BuildCommandTail();
}

void EndProgram(MachineRegisters& regs, bool resident) {
    if (resident) {
        MachineRegisters r;
        r.es = PSP_SEGMENT;
        r.bx = std::max<uint16_t>(regs.dx, 6);
        ResizeBlock(r);
        throw SimProgramEnd{SimEnd::Resident, Al(regs), regs.dx};
    }
    for (int i = 0; i < 3; ++i) {
        FarAddress v = {Word(PSP_SEGMENT, static_cast<uint16_t>(0x0C + 4 * i)),
                        Word(PSP_SEGMENT, static_cast<uint16_t>(0x0A + 4 * i))};
        WriteVector(static_cast<uint8_t>(0x22 + i), v);
    }
    CloseAllFiles();
    throw SimProgramEnd{SimEnd::Exited, Al(regs), 0};
}

void GetDate(MachineRegisters& regs) {
    regs.cx = dos.year;
    regs.dx = static_cast<uint16_t>((dos.month << 8) | dos.day);
    SetAl(regs, DayOfWeek(dos.year, dos.month, dos.day));
}

void SetDate(MachineRegisters& regs) {
    uint8_t m = static_cast<uint8_t>(regs.dx >> 8), d = Dl(regs);
    if (regs.cx < 1980 || regs.cx > 2099 || m < 1 || m > 12 || d < 1 || d > 31) {
        SetAl(regs, 0xFF);
        return;
    }
    dos.year = regs.cx;
    dos.month = m;
    dos.day = d;
    SetAl(regs, 0);
}

void GetTime(MachineRegisters& regs) {
    uint32_t t = SimTicks() % 0x1800B0;
    uint32_t centis = static_cast<uint32_t>(t * 100.0 / 18.2065);
    regs.cx = static_cast<uint16_t>(((centis / 360000) << 8) | ((centis / 6000) % 60));
    regs.dx = static_cast<uint16_t>((((centis / 100) % 60) << 8) | (centis % 100));
}

void BreakAndVersion(MachineRegisters& regs) {
    switch (Al(regs)) {
    case 0: regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | (dos.breakFlag ? 1 : 0)); return;
    case 1: dos.breakFlag = Dl(regs) != 0; return;
    case 5: regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | 3); return;
    case 6: regs.bx = 0x0005; regs.dx = 0; return;
    default: SetAl(regs, 0xFF); return;
    }
}

}  // namespace sim

using namespace sim;

void SimSetEnvironment(const std::vector<std::string>& entries) {
    dos.environment = entries;
    BuildEnvironment();
}

void SimRedirectStandardOutput() { dos.outputRedirected = true; }

std::string SimStandardOutput() { return dos.redirectedOutput; }

void SimSetCommandTail(const std::string& tail) {
    dos.commandTail = tail;
    BuildCommandTail();
}

void SimSetDate(uint16_t year, uint8_t month, uint8_t day) {
    dos.year = year;
    dos.month = month;
    dos.day = day;
}

void SimSetProgramMinimumParagraphs(uint16_t paragraphs) { dos.minimumParagraphs = paragraphs; }
