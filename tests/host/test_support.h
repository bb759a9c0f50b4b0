// What the host tests share: texts as strings, the program run with its
// services (or only the console layer) started on a simulated PC, the screen
// as rows and bytes, the fatal-error line, disk geometries and register
// frames.
#pragma once

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sim/sim_pc.h"
#include "services/console/console.h"
#include "services/console/keyboard_hook.h"
#include "services/console/memory_window.h"
#include "services/lifetime.h"
#include "services/runtime/program_end.h"

namespace test_support {

// ---------------------------------------------------------------------------
// Texts

inline std::string Str(const Text& text) {
    return std::string(reinterpret_cast<const char*>(text.Bytes()), static_cast<size_t>(text.Length()));
}

inline std::string Bytes(const char* bytes, size_t length) { return std::string(bytes, length); }

// Names each instance of a parameterised test after its case's `name`.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

// ---------------------------------------------------------------------------
// Running the program

// The services as a program start sets them up.
template <typename Body>
SimRunResult RunWithServices(Body body) {
    return SimRun([&] {
        StartServices();
        body();
    });
}

// The console layer alone, on the PC as the test built it.
inline SimRunResult RunConsole(const std::function<void()>& body) {
    return SimRun([&] {
        ResetConsoleState();
        InstallConsoleHandlers();
        UseDataSegment();
        body();
    });
}

// ---------------------------------------------------------------------------
// The screen

constexpr int SCREEN_BYTES = 4000;  // 80 x 25, character and attribute

inline std::vector<uint8_t> ScreenBytes() {
    return std::vector<uint8_t>(SimFrameBuffer(), SimFrameBuffer() + SCREEN_BYTES);
}

inline std::string TrimmedRow(int row) {
    std::string text = SimScreenRowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// "Error ..." as the first row holding it reads from there, trailing blanks
// dropped, or "" when no row does.
inline std::string ErrorLine() {
    for (const std::string& row : SimScreenText()) {
        size_t at = row.find("Error ");
        if (at != std::string::npos) {
            std::string line = row.substr(at);
            return line.substr(0, line.find_last_not_of(' ') + 1);
        }
    }
    return "";
}

// Runs the body and tells how the program ended: "" when it just returned,
// else what the error line says ("Error 53") or "ended" for a plain end.
template <typename Body>
std::string Outcome(Body body) {
    SimRunResult result = RunWithServices(body);
    if (result.end == SimEnd::Returned) return "";
    std::string line = ErrorLine();
    return line.empty() ? "ended" : line;
}

// True when some row of the screen reads exactly "Error N".
inline bool ScreenShowsError(int number) {
    std::string wanted = "Error " + std::to_string(number);
    for (int row = 1; row <= SimScreenRows(); ++row) {
        if (TrimmedRow(row) == wanted) return true;
    }
    return false;
}

// Runs `call` on a fresh PC with the console layer and checks that it ends
// the program with run-time error `number` instead of returning.
inline ::testing::AssertionResult EndsWithError(int number, const std::function<void()>& call) {
    SimReset();
    bool returned = false;
    SimRunResult result = RunConsole([&] {
        call();
        returned = true;
    });
    if (returned) return ::testing::AssertionFailure() << "the call returned";
    if (result.end != SimEnd::Exited) return ::testing::AssertionFailure() << "the program did not exit";
    if (result.exitCode != FAILURE_EXIT_CODE) {
        return ::testing::AssertionFailure() << "errorlevel " << int(result.exitCode) << " after a fatal error";
    }
    if (!ScreenShowsError(number)) {
        return ::testing::AssertionFailure() << "no \"Error " << number << "\" line on the screen";
    }
    return ::testing::AssertionSuccess();
}

// Row and column 0-based, as the BIOS keeps them.
inline void SetBiosCursor(int row0, int column0) {
    MachineRegisters regs;
    regs.ax = 0x0200;
    regs.dx = static_cast<uint16_t>((row0 << 8) | column0);
    MachineCallInterrupt(0x10, regs);
}

// ---------------------------------------------------------------------------
// Disks

// In the order SimGeometry keeps its fields: total clusters before free ones.
inline SimGeometry Geometry(uint16_t sectorsPerCluster, uint16_t bytesPerSector, uint16_t totalClusters,
                            uint16_t freeClusters) {
    SimGeometry geometry;
    geometry.sectorsPerCluster = sectorsPerCluster;
    geometry.bytesPerSector = bytesPerSector;
    geometry.totalClusters = totalClusters;
    geometry.freeClusters = freeClusters;
    return geometry;
}

// ---------------------------------------------------------------------------
// Another resident program on the alternate multiplex interrupt (INT 2Dh):
// its signature (maker and product, 8 bytes each) on `number`, one hot key
// in its list, its answer to the uninstall (none: not implemented), and a
// count of the install checks it answered.

inline void InstallAmisProgram(uint8_t number, const std::string& signature, uint8_t scan = 0,
                               uint16_t required = 0, std::function<uint8_t()> uninstall = {},
                               int* checks = nullptr) {
    const uint16_t segment = 0xF000;
    const uint16_t at = static_cast<uint16_t>(0xE000 + number * 0x20);
    std::string text = signature.substr(0, 16) + "a resident program";
    FarWrite(segment, at, text.c_str(), static_cast<uint16_t>(text.size() + 1));
    const uint8_t keys[] = {0x01, 1, scan, static_cast<uint8_t>(required), static_cast<uint8_t>(required >> 8), 0, 0, 0};
    FarWrite(segment, static_cast<uint16_t>(at + 0x18), keys, sizeof keys);
    SimInstallForeignHandler(0x2D, [=](MachineRegisters& frame) {
        if ((frame.ax >> 8) != number) return true;
        uint8_t answer = 0;
        switch (frame.ax & 0xFF) {
        case 0x00:
            if (checks != nullptr) ++*checks;
            answer = 0xFF;
            frame.cx = 0x0100;
            frame.dx = segment;
            frame.di = at;
            break;
        case 0x02: answer = uninstall ? uninstall() : 0; break;
        case 0x05:
            answer = 0xFF;
            frame.dx = segment;
            frame.bx = static_cast<uint16_t>(at + 0x18);
            break;
        }
        frame.ax = static_cast<uint16_t>((frame.ax & 0xFF00) | answer);
        return false;
    });
}

// The multiplex number a program of that signature answers on, else -1.
inline int AmisNumberOf(const std::string& signature) {
    for (int number = 0; number < 256; ++number) {
        MachineRegisters regs;
        regs.ax = static_cast<uint16_t>(number << 8);
        MachineCallInterrupt(0x2D, regs);
        if ((regs.ax & 0xFF) != 0xFF) continue;
        char found[16];
        FarRead(regs.dx, regs.di, found, sizeof found);
        if (std::string(found, 16) == signature) return number;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Register frames

inline MachineRegisters Call(uint8_t vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                             uint16_t ds = 0) {
    MachineRegisters regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    regs.ds = ds;
    MachineCallInterrupt(vector, regs);
    return regs;
}

inline uint8_t Ah(const MachineRegisters& frame) { return static_cast<uint8_t>(frame.ax >> 8); }
// A search's first or next step, by the short or the long-name function.
inline bool IsFindFirst(const MachineRegisters& frame) { return Ah(frame) == 0x4E || frame.ax == 0x714E; }
inline bool IsFindNext(const MachineRegisters& frame) { return Ah(frame) == 0x4F || frame.ax == 0x714F; }

// The NUL-terminated DS:DX text of an interrupted DOS call.
inline std::string DosPathArgument(const MachineRegisters& frame) {
    std::string path;
    for (uint16_t i = 0; i < 128; ++i) {
        uint8_t c = FarPeekByte(frame.ds, static_cast<uint16_t>(frame.dx + i));
        if (c == 0) break;
        path += static_cast<char>(c);
    }
    return path;
}

// Ctrl+Break as it comes at the moment the program searches `directory` by
// its full path: the break is noted, and the next print acts on it.
inline void BreakWhenEntering(const std::string& directory) {
    SimInstallForeignHandler(0x21, [directory](MachineRegisters& frame) {
        if (IsFindFirst(frame) && DosPathArgument(frame) == directory + "\\*.*") breakRequested = 1;
        return true;
    });
}

}  // namespace test_support
