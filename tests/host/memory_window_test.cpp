// The memory window on the simulated PC: addresses through the chosen
// segment, large ones carried into it, and the arguments that end the program.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/machine.h"
#include "platform/sim/sim_pc.h"
#include "services/console/memory_window.h"
#include "tests/host/test_support.h"

namespace {

using test_support::EndsWithError;
using test_support::RunConsole;
using test_support::Str;
using test_support::TrimmedRow;

// Checks memory access by address relative to a segment chosen beforehand. SetMemorySegment or
// UseDataSegment sets the window that later peeks and pokes work through, so the order of calls in
// a body matters. Writes are confirmed by a second route, such as FarPeekByte or the screen cells,
// or by peeking them back.
class MemoryWindow : public ::testing::Test {
protected:
    void SetUp() override { SimReset(); }
};

TEST_F(MemoryWindow, PeekWithSegmentZeroReadsThePhysicalFrameBuffer) {
    SimWriteScreenText(1, 1, "AB", 0x1E);
    RunConsole([] {
        SetMemorySegment(0);
        // The literal is in two parts because B is a hex digit and would otherwise join the \x1E
        // escape.
        EXPECT_EQ(Str(PeekBytes(0xB8000, 4)), "A\x1E" "B\x1E");
    });
}

TEST_F(MemoryWindow, PokeWritesThroughTheWindow) {
    RunConsole([] {
        SetMemorySegment(0xB800);
        // A row takes 80 * 2 = 160 bytes, so this starts at row 2, column 1, each character
        // followed by its attribute.
        PokeBytes(160, "X\x4FY\x4F");
        PokeByte(0, 'Q');
        EXPECT_EQ(MemorySegment(), 0xB800);
    });
    EXPECT_EQ(SimCellChar(1, 1), 'Q');
    EXPECT_EQ(TrimmedRow(2), "XY");
    EXPECT_EQ(SimCellAttribute(2, 2), 0x4F);
}

TEST_F(MemoryWindow, LargeAddressesMoveTheSegment) {
    RunConsole([] {
        SetMemorySegment(0x1000);
        // 1000h * 16 + 10005h = 20005h, which is 2000h:0005h.
        PokeByte(0x10005, 0x5A);
        EXPECT_EQ(FarPeekByte(0x2000, 0x0005), 0x5A);
        EXPECT_EQ(Str(PeekBytes(0x10005, 1)), "\x5A");
        PokeByte(0xFFFF, 0x33);
        EXPECT_EQ(FarPeekByte(0x1000, 0xFFFF), 0x33);
    });
}

TEST_F(MemoryWindow, ANegativeSegmentIsItsSixteenBitSpelling) {
    RunConsole([] {
        // -18432 + 65536 = 47104, which is B800h.
        SetMemorySegment(-18432);
        EXPECT_EQ(MemorySegment(), 0xB800);
    });
}

TEST_F(MemoryWindow, UseDataSegmentPointsTheWindowAtTheProgramsData) {
    RunConsole([] {
        SetMemorySegment(0xB800);
        UseDataSegment();
        EXPECT_EQ(MemorySegment(), DataSegment());
        static uint8_t probe[4] = {1, 2, 3, 4};
        FarAddress at = NearToFar(probe, sizeof probe);
        // Only the offset goes to PeekBytes, so the bytes are the probe's only if its segment is
        // the window's.
        ASSERT_EQ(at.segment, DataSegment());
        EXPECT_EQ(Str(PeekBytes(at.offset, 4)), "\x01\x02\x03\x04");
    });
}

TEST_F(MemoryWindow, PeekAndPokeAtTheEndOfTheSegment) {
    RunConsole([] {
        SetMemorySegment(0x3000);
        // Two bytes from FFFEh end exactly at FFFFh, the last offset; a count of zero is accepted
        // there too.
        PokeBytes(0xFFFE, "ab");
        EXPECT_EQ(Str(PeekBytes(0xFFFE, 2)), "ab");
        EXPECT_EQ(Str(PeekBytes(0xFFFF, 0)), "");
        PokeBytes(0xFFFF, "");
    });
}

TEST_F(MemoryWindow, BadMemoryArgumentsEndTheProgram) {
    struct MemoryErrorCase {
        const char* what;
        int error;
        std::function<void()> call;
    };
    // Error 6 is for a segment above 65535 or a byte above 255; error 5 is for negative arguments
    // and for runs that pass FFFFh.
    const MemoryErrorCase cases[] = {
        {"segment 65536", 6, [] { SetMemorySegment(65536); }},
        {"segment 100000", 6, [] { SetMemorySegment(100000); }},
        {"peek count -1", 5, [] { PeekBytes(0, -1); }},
        {"peek past FFFFh", 5, [] { PeekBytes(0xFFFF, 2); }},
        {"peek 4000 from F060h", 5, [] { PeekBytes(0xF061, 4000); }},
        {"poke 256", 6, [] { PokeByte(0, 256); }},
        {"poke -1", 5, [] { PokeByte(0, -1); }},
        {"poke bytes past FFFFh", 5, [] { PokeBytes(0xFFFF, "ab"); }},
        {"negative address", 5, [] { PeekBytes(-1, 1); }},
    };
    for (const MemoryErrorCase& c : cases) EXPECT_TRUE(EndsWithError(c.error, c.call)) << c.what;
}

}  // namespace
