// What the tests of the simulated DOS share: the transfer area of a search,
// calls with a path, and a drive C: with one entry of each kind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/host/test_support.h"

namespace sim_dos_test {

struct Dta {
    uint8_t bytes[43] = {};
    std::string Name() const { return reinterpret_cast<const char*>(bytes + 30); }
    uint8_t Attributes() const { return bytes[21]; }
    uint32_t Size() const {
        return static_cast<uint32_t>(bytes[26] | (bytes[27] << 8) | (bytes[28] << 16)) |
               (static_cast<uint32_t>(bytes[29]) << 24);
    }
};

inline MachineRegisters Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t ds = 0) {
    return test_support::Call(0x21, ax, bx, cx, dx, ds);
}

// Function `ax` with `path` at DS:DX, NUL-terminated as DOS takes it.
inline MachineRegisters DosWithPath(uint16_t ax, const std::string& path, uint16_t cx = 0) {
    std::string z = path + '\0';
    FarAddress a = NearToFar(z.data(), static_cast<uint16_t>(z.size()));
    return Dos(ax, 0, cx, a.offset, a.segment);
}

inline bool Carry(const MachineRegisters& r) { return (r.flags & CARRY_FLAG) != 0; }

inline void SetDta(Dta& dta) {
    FarAddress a = NearToFar(dta.bytes, sizeof dta.bytes);
    Dos(0x1A00, 0, 0, a.offset, a.segment);
}

// Error code or 0, and the name found.
inline uint16_t FindFirst(Dta& dta, const std::string& mask, uint16_t attributes) {
    SetDta(dta);
    MachineRegisters r = DosWithPath(0x4E00, mask, attributes);
    return Carry(r) ? r.ax : 0;
}

inline uint16_t FindNext(Dta& dta) {
    SetDta(dta);
    MachineRegisters r = Dos(0x4F00);
    return Carry(r) ? r.ax : 0;
}

inline std::vector<std::string> FindAll(const std::string& mask, uint16_t attributes) {
    Dta dta;
    std::vector<std::string> names;
    for (uint16_t e = FindFirst(dta, mask, attributes); e == 0; e = FindNext(dta)) names.push_back(dta.Name());
    return names;
}

class SimDos : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        SimAddFile("C:\\PLAIN.TXT", 10);
        SimAddFile("C:\\RO.TXT", 11, 0x21);
        SimAddFile("C:\\HIDDEN.SYS", 12, 0x02);
        SimAddFile("C:\\SYSTEM.SYS", 13, 0x04);
        SimAddDirectory("C:\\DIR");
        SimAddDirectory("C:\\HIDDIR", 0x12);
        SimAddFile("C:\\DIR\\INNER.DAT", 14);
        SimSetVolumeLabel('C', "DATADISK");
    }
};

}  // namespace sim_dos_test
