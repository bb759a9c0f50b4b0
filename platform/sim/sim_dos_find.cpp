// Find first / find next of the simulated DOS. The search state DOS keeps in
// the first 21 bytes of the transfer area holds the drive, the 11-character
// template, the attributes, the next match and the number of a search record
// the sim keeps (DOS keeps a directory cluster and entry there instead); a
// search with a single match keeps no record.
#include "platform/sim/sim_dos_find.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_dos_paths.h"
#include "platform/sim/sim_memory.h"

namespace sim {

namespace {

constexpr uint16_t SEARCH_MARK = 0x5353;

// The 11-character form of a name in the search state ("NAME    EXT"),
// a "*" spread into "?" up to the end of its field.
void TemplateOf(const std::string& name, char t[11]) {
    memset(t, ' ', 11);
    if (name == "." || name == "..") {
        memcpy(t, name.data(), name.size());
        return;
    }
    size_t dot = name.find('.');
    size_t baseLength = dot == std::string::npos ? name.size() : dot;
    const char* ext = dot == std::string::npos ? name.data() + name.size() : name.data() + dot + 1;
    size_t extLength = dot == std::string::npos ? 0 : name.size() - dot - 1;
    for (size_t i = 0, j = 0; i < 8 && j < baseLength; ++i, ++j) {
        if (name[j] == '*') {
            for (; i < 8; ++i) t[i] = '?';
            break;
        }
        t[i] = name[j];
    }
    for (size_t i = 0, j = 0; i < 3 && j < extLength; ++i, ++j) {
        if (ext[j] == '*') {
            for (; i < 3; ++i) t[8 + i] = '?';
            break;
        }
        t[8 + i] = ext[j];
    }
}

bool MatchesAnyName(const char pattern[11]) {
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?') return false;
    return true;
}

bool TemplateMatches(const char pattern[11], const std::string& name) {
    char e[11];
    TemplateOf(name, e);
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != e[i]) return false;
    return true;
}

bool AttributesMatch(uint8_t search, uint8_t entry) {
    if (search == 0x08) return (entry & 0x08) != 0;
    if (entry & 0x08) return (search & 0x08) != 0;
    return ((entry & 0x16) & ~search) == 0;
}

// The found entry's part of the transfer area (from offset 21).
void FoundBytes(const DirEntry& e, uint8_t buf[22]) {
    memset(buf, 0, 22);
    buf[0] = e.attributes;
    buf[1] = static_cast<uint8_t>(e.time);
    buf[2] = static_cast<uint8_t>(e.time >> 8);
    buf[3] = static_cast<uint8_t>(e.date);
    buf[4] = static_cast<uint8_t>(e.date >> 8);
    for (int i = 0; i < 4; ++i) buf[5 + i] = static_cast<uint8_t>(e.size >> (8 * i));
    memcpy(buf + 9, e.name.data(), std::min<size_t>(e.name.size(), 12));
}

void SearchStateBytes(uint8_t drive, const char pattern[11], uint8_t attributes, uint16_t next, uint32_t id,
                      uint8_t st[21]) {
    memset(st, 0, 21);
    st[0] = drive;
    memcpy(st + 1, pattern, 11);
    st[12] = attributes;
    st[13] = static_cast<uint8_t>(next);
    st[14] = static_cast<uint8_t>(next >> 8);
    for (int i = 0; i < 4; ++i) st[15 + i] = static_cast<uint8_t>(id >> (8 * i));
    st[19] = static_cast<uint8_t>(SEARCH_MARK);
    st[20] = static_cast<uint8_t>(SEARCH_MARK >> 8);
}

// The search state and the found entry into the transfer area, in one write
// unless the area runs over the end of its segment.
void WriteTransferArea(const uint8_t st[21], const uint8_t found[22]) {
    if (dos.dta.offset <= 0x10000 - 43) {
        uint8_t all[43];
        memcpy(all, st, 21);
        memcpy(all + 21, found, 22);
        WriteBlock(dos.dta.segment, dos.dta.offset, all, sizeof all);
        return;
    }
    WriteBlock(dos.dta.segment, static_cast<uint16_t>(dos.dta.offset + 21), found, 22);
    WriteBlock(dos.dta.segment, dos.dta.offset, st, 21);
}

void ForgetOldSearches() {
    if (dos.searches.size() < 4096) return;
    auto oldest = dos.searches.begin();
    for (auto it = dos.searches.begin(); it != dos.searches.end(); ++it)
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    dos.searches.erase(oldest);
}

// Entry `index` of a search over `view`: "." and ".." first where it has them.
const DirEntry& ViewEntry(const DirView& view, uint32_t index, DirEntry& dot) {
    if (!view.dots) return (*view.entries)[index];
    if (index >= 2) return (*view.entries)[index - 2];
    dot = DirEntry();
    dot.name = index == 0 ? "." : "..";
    dot.attributes = 0x10;
    dot.time = view.dotTime;
    dot.date = view.dotDate;
    return dot;
}

}  // namespace

void FindFirst(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, true);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (FailAccess(regs, *p.volume, false)) return;
    uint8_t attributes = static_cast<uint8_t>(regs.cx);
    if (p.name.empty()) return Fail(regs, 3);
    static const Components volumeRoot;
    const Components& dir = attributes == 0x08 ? volumeRoot : p.dir;
    char pattern[11];
    TemplateOf(p.name, pattern);
    uint8_t drive = static_cast<uint8_t>(p.volume->letter - 'A' + 1);
    if (!HasWild(p.name) && p.name != "." && p.name != ".." && !(attributes & 0x08)) {
        // One name: no need to read the whole directory.
        DirEntry one;
        err = VolumeLookup(*p.volume, dir, p.name, one);
        if (err) return Fail(regs, static_cast<uint16_t>(err));
        if (!AttributesMatch(attributes, one.attributes) || (one.name != p.name && !TemplateMatches(pattern, one.name)))
            return Fail(regs, 2);
        uint8_t st[21], found[22];
        SearchStateBytes(drive, pattern, attributes, 1, 0, st);
        FoundBytes(one, found);
        WriteTransferArea(st, found);
        regs.ax = 0;
        Succeed(regs);
        return;
    }
    DirView view;
    err = VolumeView(*p.volume, dir, view);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    bool anyName = MatchesAnyName(pattern);
    uint32_t count = static_cast<uint32_t>(view.entries->size()) + (view.dots ? 2 : 0);
    std::vector<uint32_t> matches;
    DirEntry dot;
    for (uint32_t i = 0; i < count; ++i) {
        const DirEntry& e = ViewEntry(view, i, dot);
        if (AttributesMatch(attributes, e.attributes) && (anyName || TemplateMatches(pattern, e.name)))
            matches.push_back(i);
    }
    if (matches.empty()) return Fail(regs, 2);
    uint8_t found[22];
    FoundBytes(ViewEntry(view, matches[0], dot), found);
    uint32_t id = 0;
    if (matches.size() > 1) {
        ForgetOldSearches();
        id = dos.nextSearch++;
        if (dos.nextSearch == 0) dos.nextSearch = 1;
        SearchRecord& r = dos.searches[id];
        r.lastUse = ++dos.searchClock;
        r.view = std::move(view);
        r.matches = std::move(matches);
    }
    uint8_t st[21];
    SearchStateBytes(drive, pattern, attributes, 1, id, st);
    WriteTransferArea(st, found);
    regs.ax = 0;
    Succeed(regs);
}

void FindNext(MachineRegisters& regs) {
    uint8_t st[21] = {};
    ReadBlock(dos.dta.segment, dos.dta.offset, st, sizeof st);
    uint16_t mark = static_cast<uint16_t>(st[19] | (st[20] << 8));
    uint16_t next = static_cast<uint16_t>(st[13] | (st[14] << 8));
    uint32_t id = static_cast<uint32_t>(st[15] | (st[16] << 8) | (st[17] << 16) | (static_cast<uint32_t>(st[18]) << 24));
    if (mark != SEARCH_MARK || id == 0) return Fail(regs, 18);
    auto it = dos.searches.find(id);
    if (it == dos.searches.end() || next >= it->second.matches.size()) return Fail(regs, 18);
    it->second.lastUse = ++dos.searchClock;
    DirEntry dot;
    uint8_t found[22];
    FoundBytes(ViewEntry(it->second.view, it->second.matches[next], dot), found);
    ++next;
    if (next >= it->second.matches.size()) {
        dos.searches.erase(it);
        id = 0;
    }
    st[13] = static_cast<uint8_t>(next);
    st[14] = static_cast<uint8_t>(next >> 8);
    for (int i = 0; i < 4; ++i) st[15 + i] = static_cast<uint8_t>(id >> (8 * i));
    WriteTransferArea(st, found);
    regs.ax = 0;
    Succeed(regs);
}

void SetTransferArea(MachineRegisters& regs) { dos.dta = {regs.ds, regs.dx}; }

void GetTransferArea(MachineRegisters& regs) {
    regs.es = dos.dta.segment;
    regs.bx = dos.dta.offset;
}

FarAddress CurrentDta() { return dos.dta; }

}  // namespace sim

