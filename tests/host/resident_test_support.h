// What the residency tests share: a PC for "/R", the keys of a session, and
// snapshots of the screen taken while the program shows something.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lifecycle/program.h"
#include "platform/residency.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/sim_residency.h"
#include "tests/host/test_support.h"

namespace resident_test {

using namespace sim_scan;
using test_support::Call;
using test_support::AmisNumberOf;
using test_support::CaseName;
using test_support::InstallAmisProgram;
using test_support::ScreenBytes;
using test_support::SetBiosCursor;

constexpr char SWAP_FILE[] = "C:\\KELVORAN.TMP";
// The image with the sim's default minimum (1810h paragraphs) less the kernel.
constexpr uint32_t IMAGE_PARAGRAPHS = 0x1810 - 0x40;
constexpr uint16_t IMAGE_EMS_PAGES = (IMAGE_PARAGRAPHS + EMS_PAGE_PARAGRAPHS - 1) / EMS_PAGE_PARAGRAPHS;  // 6
// The banner stands for 182 ticks; the first sleep follows.
constexpr uint32_t ASLEEP_TICK = 250;

#define KERNEL_VECTOR_NUMBER(n) 0x##n,
constexpr uint8_t KERNEL_VECTORS[] = {KERNEL_VECTOR_LIST(KERNEL_VECTOR_NUMBER)};
// And the service layer's, which must be back as well.
constexpr uint8_t SERVICE_VECTORS[] = {0x00, 0x1B, 0x23, 0x24};

struct Pc {
    bool ems = true;
    uint16_t emsPages = 64;
};

// Drive C: with a small tree under C:\WORK, the current directory, and "/R".
inline void BuildPc(const Pc& pc = Pc()) {
    SimReset();
    SimAddDirectory("C:\\WORK\\A\\B");
    SimAddDirectory("C:\\WORK\\FG");
    SimAddFile("C:\\WORK\\A\\DATA.BIN", 5000);
    SimSetCurrentDirectory("C:\\WORK");
    SimSetEms(pc.ems, pc.emsPages);
    SimSetCommandTail(" /R");
}

inline SimRunResult RunResident() { return SimRun([] { RunProgram(); }); }

// One key: make at `tick`, break a tick later, with `modifiers` held around it.
inline void KeyAt(uint32_t tick, uint8_t scan, std::vector<uint8_t> modifiers = {}) {
    for (uint8_t m : modifiers) SimQueueScanCodeAt(tick, m);
    SimQueueScanCodeAt(tick, scan);
    SimQueueScanCodeAt(tick + 1, static_cast<uint8_t>(scan | 0x80));
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
        SimQueueScanCodeAt(tick + 1, static_cast<uint8_t>(*m | 0x80));
    }
}

inline void HotKeyAt(uint32_t tick) { KeyAt(tick, D, {ALT}); }

// A session: Alt+D at `tick`, then `reportKey` in the report window.
inline void ActivationAt(uint32_t tick, uint8_t reportKey = ESC) {
    HotKeyAt(tick);
    KeyAt(tick + 30, reportKey);
}

struct ScreenShot {
    bool taken = false;
    uint32_t tick = 0;
    std::vector<uint8_t> cells;  // character and attribute, 80 x 25
    uint8_t Char(int row, int column) const { return cells[((row - 1) * 80 + column - 1) * 2]; }
    uint8_t Attribute(int row, int column) const { return cells[((row - 1) * 80 + column - 1) * 2 + 1]; }
    std::string Text(int row, int column, size_t length) const {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>(Char(row, column + static_cast<int>(i)));
        return text;
    }
};

inline ScreenShot TakeScreen() {
    ScreenShot shot;
    shot.taken = true;
    shot.tick = SimTicks();
    shot.cells = ScreenBytes();
    return shot;
}

inline bool ScreenReads(int row, int column, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (SimCellChar(row, column + static_cast<int>(i)) != static_cast<uint8_t>(text[i])) return false;
    }
    return true;
}

inline bool ScreenShows(const std::string& text) {
    for (const std::string& row : SimScreenText()) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

// Keeps the first screen on which `shows` holds, looking at every call of
// `vector`. Installed before the program runs, the watcher stays below all
// the program hooks, and in the program's own vectors while it is awake.
inline void WatchScreen(uint8_t vector, std::function<bool()> shows, ScreenShot& shot) {
    SimInstallForeignHandler(vector, [shows, &shot](MachineRegisters&) {
        if (!shot.taken && shows()) shot = TakeScreen();
        return true;
    });
}

}  // namespace resident_test
