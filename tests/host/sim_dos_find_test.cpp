// Find first and find next of the simulated DOS: the attribute rules, the
// dot entries, the search state that lives in the transfer area, the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/sim_dos_test_support.h"
#include "tests/host/test_support.h"

namespace {

using namespace sim_dos_test;

TEST_F(SimDos, AttributeRulesOfFindFirst) {
    struct Case {
        uint16_t attributes;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0x00, {"PLAIN.TXT", "RO.TXT"}},
        {0x01, {"PLAIN.TXT", "RO.TXT"}},
        {0x02, {"PLAIN.TXT", "RO.TXT", "HIDDEN.SYS"}},
        {0x04, {"PLAIN.TXT", "RO.TXT", "SYSTEM.SYS"}},
        {0x10, {"PLAIN.TXT", "RO.TXT", "DIR"}},
        {0x12, {"PLAIN.TXT", "RO.TXT", "HIDDEN.SYS", "DIR", "HIDDIR"}},
        {0x08, {"DATADISK"}},
    };
    SimRun([&] {
        for (const Case& c : cases) EXPECT_EQ(FindAll("C:\\*.*", c.attributes), c.names) << c.attributes;
    });
}

TEST_F(SimDos, DotEntriesComeInSubdirectoriesOnly) {
    SimRun([] {
        EXPECT_EQ(FindAll("C:\\DIR\\*.*", 0x10), (std::vector<std::string>{".", "..", "INNER.DAT"}));
        EXPECT_EQ(FindAll("C:\\DIR\\*.*", 0x00), (std::vector<std::string>{"INNER.DAT"}));
        EXPECT_EQ(FindAll("C:\\*.", 0x10), (std::vector<std::string>{"DIR"}));
    });
}

TEST_F(SimDos, SearchStateLivesInTheTransferArea) {
    SimRun([] {
        Dta first;
        Dta second;
        ASSERT_EQ(FindFirst(first, "C:\\*.*", 0), 0);
        EXPECT_EQ(first.Name(), "PLAIN.TXT");
        ASSERT_EQ(FindFirst(second, "C:\\DIR\\*.*", 0x10), 0);
        EXPECT_EQ(second.Name(), ".");
        EXPECT_EQ(FindNext(first), 0);
        EXPECT_EQ(first.Name(), "RO.TXT");
        EXPECT_EQ(first.Size(), 11u);
        EXPECT_EQ(first.Attributes(), 0x21);
        EXPECT_EQ(FindNext(second), 0);
        EXPECT_EQ(second.Name(), "..");
        EXPECT_EQ(FindNext(first), 18);
        // A copy of the buffer carries the search on.
        Dta copy = second;
        EXPECT_EQ(FindNext(copy), 0);
        EXPECT_EQ(copy.Name(), "INNER.DAT");
    });
}

TEST_F(SimDos, ErrorsOfFindFirst) {
    struct Case {
        const char* mask;
        uint16_t error;
    };
    const Case cases[] = {
        {"C:\\NOSUCH.TXT", 2},
        {"C:\\HIDDEN.SYS", 2},
        {"C:\\NODIR\\*.*", 3},
        {"C:\\DI?\\*.*", 3},
        {"Q:\\*.*", 3},
        {"c:\\dir\\inner.dat", 0},
        {"C:\\PLAINTEXTFILE.TXT", 0},  // DOS truncates to 8.3
    };
    SimAddFile("C:\\PLAINTEX.TXT", 9);
    SimRun([&] {
        for (const Case& c : cases) {
            Dta dta;
            EXPECT_EQ(FindFirst(dta, c.mask, 0), c.error) << c.mask;
        }
    });
}

}  // namespace
