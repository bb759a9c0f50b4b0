// What the console tests share: the program run with the console layer
// started on a simulated PC, and the fatal-error line it leaves on the screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/sim/sim_pc.h"
#include "services/console.h"
#include "services/text.h"

namespace console_test {

inline std::string Str(const Text& text) {
    return std::string(reinterpret_cast<const char*>(text.Bytes()), static_cast<size_t>(text.Length()));
}

inline std::string Bytes(const char* bytes, size_t length) { return std::string(bytes, length); }

// The console as a program start sets it up, on the PC as the test built it.
inline SimRunResult RunConsole(const std::function<void()>& body) {
    return SimRun([&] {
        ResetConsoleState();
        InstallConsoleHandlers();
        UseDataSegment();
        body();
    });
}

inline std::string TrimmedRow(int row) {
    std::string text = SimScreenRowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// True when some row of the screen reads exactly "Error N".
inline bool ScreenShowsError(int number) {
    std::string wanted = "Error " + std::to_string(number);
    for (int row = 1; row <= SimScreenRows(); ++row) {
        if (TrimmedRow(row) == wanted) return true;
    }
    return false;
}

// Runs `call` on a fresh PC and checks that it ends the program with run-time
// error `number` instead of returning.
inline ::testing::AssertionResult EndsWithError(int number, const std::function<void()>& call) {
    SimReset();
    bool returned = false;
    SimRunResult result = RunConsole([&] {
        call();
        returned = true;
    });
    if (returned) return ::testing::AssertionFailure() << "the call returned";
    if (result.end != SimEnd::Exited) return ::testing::AssertionFailure() << "the program did not exit";
    if (!ScreenShowsError(number)) {
        return ::testing::AssertionFailure() << "no \"Error " << number << "\" line on the screen";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace console_test
