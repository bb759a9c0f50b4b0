// The pop-up over each screen an interrupted program may show: on the page
// shown of an 80-column text screen, every byte and the video state given
// back; over any other mode no pop-up at all, only the lapse tone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resident_test_support.h"

namespace {

using namespace resident_test;

struct ScreenCase {
    const char* name;
    uint8_t mode;
    uint8_t rows;
    uint8_t page;
    bool popsUp;
};

const ScreenCase SCREEN_CASES[] = {
    {"Colour80x25", 3, 25, 0, true},
    {"Colour80x50", 3, 50, 0, true},
    {"BlackAndWhite80x25", 2, 25, 0, true},
    {"Monochrome", 7, 25, 0, true},
    {"Page1", 3, 25, 1, true},
    {"Page3Of80x50", 3, 50, 3, true},
    {"Text40Columns", 1, 25, 0, false},
    {"Text40ColumnsBlackAndWhite", 0, 25, 0, false},
    {"Cga320x200", 4, 25, 0, false},
    {"Cga640x200", 6, 25, 0, false},
    {"Ega320x200", 0x0D, 25, 0, false},
    {"Vga640x480", 0x12, 25, 0, false},
    {"Vga320x200x256", 0x13, 25, 0, false},
};

// All the video memory, A000h to BFFFh.
std::vector<uint8_t> VideoMemory() {
    std::vector<uint8_t> bytes(0x20000);
    for (uint32_t at = 0; at < bytes.size(); at += 0x8000) {
        FarRead(static_cast<uint16_t>(0xA000 + at / 16), 0, bytes.data() + at, 0x8000);
    }
    return bytes;
}

// The BIOS's video fields: mode, columns, page size and offset, the cursor
// of every page, its shape, the page shown, the CRT ports; rows and font.
std::vector<uint8_t> VideoState() {
    std::vector<uint8_t> bytes;
    for (uint16_t at = 0x49; at <= 0x66; ++at) bytes.push_back(FarPeekByte(BIOS_DATA_SEGMENT, at));
    for (uint16_t at = 0x84; at <= 0x87; ++at) bytes.push_back(FarPeekByte(BIOS_DATA_SEGMENT, at));
    return bytes;
}

class PopUpScreenTest : public ::testing::TestWithParam<ScreenCase> {};

// Alt+D at 300 and Esc at 330 over the case's screen, filled with a pattern
// and with the cursor of each page and its shape set; at 380 the program
// takes the key it finds and goes to 80x25 text, where Alt+D at 400 pops up.
TEST_P(PopUpScreenTest, PopsUpOnThePageShownOrOnlySoundsTheLapseTone) {
    const ScreenCase& c = GetParam();
    BuildPc();
    std::vector<uint8_t> memoryBefore;
    std::vector<uint8_t> stateBefore;
    std::vector<uint8_t> memoryAfter;
    std::vector<uint8_t> stateAfter;
    int wakeUpsBeforeText = -1;
    uint16_t keyFound = 0;
    SimForeground foreground;
    foreground.step = [&] {
        if (memoryBefore.empty()) {
            Call(0x10, c.mode);
            if (c.rows == 50) Call(0x10, 0x1112, 0);
            Call(0x10, static_cast<uint16_t>(0x0500 | c.page));
            for (uint16_t page = 0; page < 8; ++page) {
                Call(0x10, 0x0200, static_cast<uint16_t>(page << 8), 0, static_cast<uint16_t>(page == c.page ? 0x1900 : 0x0300 + page * 0x0102));
            }
            Call(0x10, 0x0100, 0, 0x0D0E);
            for (uint32_t at = 0; at < 0x20000; ++at) {
                FarPokeByte(static_cast<uint16_t>(0xA000 + at / 16), static_cast<uint16_t>(at % 16),
                            static_cast<uint8_t>(at * 7 + at / 251));
            }
            memoryBefore = VideoMemory();
            stateBefore = VideoState();
        } else if (memoryAfter.empty() && SimTicks() >= 380) {
            memoryAfter = VideoMemory();
            stateAfter = VideoState();
            wakeUpsBeforeText = SimWakeUps();
            MachineRegisters peek = Call(0x16, 0x0100);
            if ((peek.flags & ZERO_FLAG) == 0) keyFound = Call(0x16, 0x0000).ax;
            Call(0x10, 0x0003);
        }
    };
    SimSetForeground(foreground);
    ScreenShot report;
    std::vector<uint8_t> memoryUnderReport;
    SimInstallForeignHandler(0x16, [&](MachineRegisters&) {
        if (!report.taken && ScreenShows("Directories use:")) {
            report = TakeScreen();
            memoryUnderReport = VideoMemory();
        }
        return true;
    });
    ActivationAt(300);
    ActivationAt(400);
    SimRunResult result = RunResident();

    EXPECT_EQ(result.end, SimEnd::Resident);
    EXPECT_TRUE(SimIsResident());
    EXPECT_EQ(SimWakeUps(), 2 - (c.popsUp ? 0 : 1));
    ASSERT_FALSE(memoryAfter.empty());
    EXPECT_TRUE(memoryAfter == memoryBefore);
    EXPECT_EQ(stateAfter, stateBefore);
    EXPECT_EQ(wakeUpsBeforeText, c.popsUp ? 1 : 0);
    ASSERT_TRUE(report.taken);
    std::vector<SimTone> tones = SimTones();
    if (c.popsUp) {
        // Drawn on the page shown; every other page as it was.
        EXPECT_LT(report.tick, 330u);
        EXPECT_EQ(keyFound, 0);
        uint32_t frame = (c.mode == 7 ? 0xB0000 : 0xB8000) - 0xA0000;
        uint32_t page = frame + (stateBefore[BDA_PAGE_OFFSET - 0x49] | stateBefore[BDA_PAGE_OFFSET - 0x48] << 8);
        std::vector<uint8_t> outside = memoryBefore;
        std::vector<uint8_t> outsideUnderReport = memoryUnderReport;
        outside.erase(outside.begin() + page, outside.begin() + page + 4000);
        outsideUnderReport.erase(outsideUnderReport.begin() + page, outsideUnderReport.begin() + page + 4000);
        EXPECT_TRUE(outside == outsideUnderReport);
        EXPECT_TRUE(tones.empty());
    } else {
        // The Esc meant for the report reached the program; the pop-up came
        // only in text.
        EXPECT_GT(report.tick, 400u);
        EXPECT_EQ(keyFound, 0x011B);
        ASSERT_EQ(tones.size(), 1u);
        EXPECT_EQ(tones[0].divisor, 5966);
        EXPECT_GE(tones[0].startTick, 300u);
        EXPECT_FALSE(tones[0].sounding);
        EXPECT_LE(tones[0].endTick, 320u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PopUpScreenTest, ::testing::ValuesIn(SCREEN_CASES), CaseName());

}  // namespace
