// DOS path names as the simulated DOS reads them: drive, directory parts and
// the last name, each cut to 8.3 and upper-cased; and their long form.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/machine.h"
#include "platform/sim/sim_volume.h"

namespace sim {

struct DosPath {
    Volume* volume = nullptr;
    Components dir;
    std::string name;  // "" when the path names its directory itself (a root)
};

// The longest path text the sim's DOS reads, NUL included: a host's, since a
// mounted host directory can be that deep.
constexpr size_t DOS_PATH_BYTES = 4096;

bool HasWild(const std::string& s);
// 0, or the DOS error code: 3 path not found, 2 a forbidden character in the
// last name. Wildcards pass in the last name only with `wildLast`.
int ParsePath(const char* raw, size_t rawLength, DosPath& out, bool wildLast);
// The same for an ASCIIZ path in simulated memory.
int ParsePathAt(uint16_t segment, uint16_t offset, DosPath& out, bool wildLast);
// 7160h with CL = 02h: the long form of the path at DS:SI into ES:DI.
void LongPathName(MachineRegisters& regs);

}  // namespace sim
