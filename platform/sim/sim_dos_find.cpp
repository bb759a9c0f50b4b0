// Find first / find next of the simulated DOS. The search state DOS keeps in
// the first 21 bytes of the transfer area holds the drive, the 11-character
// template, the attributes, the next match and the number of a search record
// the sim keeps (DOS keeps a directory cluster and entry there instead); a
// search with a single match keeps no record.
//
// The long-name searches match their pattern, as Windows does, against an
// entry's long name (a host file's own name) and its 8.3 name alike, in any
// case, a closing ".*" also matching no extension; the directory before the
// pattern is named by its 8.3 names. Their record carries the whole 64-bit
// size and both names.
#include "platform/sim/sim_dos_find.h"

#include <string.h>
#include <time.h>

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
    // A DOS directory entry says no more than 32 bits of a size.
    uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(e.size, 0xFFFFFFFFu));
    for (int i = 0; i < 4; ++i) buf[5 + i] = static_cast<uint8_t>(size >> (8 * i));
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

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool Glob(const char* pattern, const char* name) {
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == '*') {
            for (;; ++name) {
                if (Glob(pattern + 1, name)) return true;
                if (*name == 0) return false;
            }
        }
        if (*name == 0 || (*pattern != '?' && UpperChar(*pattern) != UpperChar(*name))) return false;
    }
    return *name == 0;
}

bool LongNameMatches(const std::string& pattern, const std::string& name) {
    if (Glob(pattern.c_str(), name.c_str())) return true;
    size_t n = pattern.size();
    return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 && Glob(pattern.substr(0, n - 2).c_str(), name.c_str());
}

const std::string& LongName(const DirEntry& e) { return e.hostName.empty() ? e.name : e.hostName; }

// CL the attributes an entry may have, CH those it must.
bool LongAttributesMatch(uint16_t cx, uint8_t entry) {
    uint8_t allowed = static_cast<uint8_t>(cx);
    uint8_t required = static_cast<uint8_t>(cx >> 8);
    if ((entry & required) != required) return false;
    if (entry & 0x08) return (allowed & 0x08) != 0;
    return ((entry & 0x16) & ~allowed) == 0;
}

void PutLittle(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// 100 ns steps since 1601, from a DOS date and time.
uint64_t FileTime(uint16_t date, uint16_t time) {
    struct tm t = {};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    return (static_cast<uint64_t>(timegm(&t)) + 11644473600ull) * 10000000ull;
}

// The record of a long search; SI = 1 asks for the stamps in DOS's form
// (the time in the low word, the date in the high one). What follows the
// long name's NUL up to the short name is left as it was: a walk has the
// record written for every entry.
void WriteFindData(const DirEntry& e, const MachineRegisters& regs) {
    uint8_t record[LONG_FIND_RECORD_BYTES];
    memset(record, 0, LONG_FIND_LONG_NAME);
    record[0] = e.attributes;
    uint64_t stamp = regs.si == DOS_STAMPS_AS_DOS ? static_cast<uint64_t>(e.date) << 16 | e.time : FileTime(e.date, e.time);
    for (int at : {0x04, 0x0C, 0x14}) PutLittle(record + at, stamp, 8);
    PutLittle(record + LONG_FIND_SIZE_HIGH, e.size >> 32, 4);
    PutLittle(record + LONG_FIND_SIZE_LOW, e.size, 4);
    const std::string& longName = LongName(e);
    size_t longBytes = std::min<size_t>(longName.size(), 259);
    memcpy(record + LONG_FIND_LONG_NAME, longName.data(), longBytes);
    record[LONG_FIND_LONG_NAME + longBytes] = 0;
    WriteBlock(regs.es, regs.di, record, LONG_FIND_LONG_NAME + longBytes + 1);
    uint8_t shortName[LONG_FIND_RECORD_BYTES - LONG_FIND_SHORT_NAME] = {};
    if (longName != e.name) memcpy(shortName, e.name.data(), std::min<size_t>(e.name.size(), 13));
    WriteBlock(regs.es, static_cast<uint16_t>(regs.di + LONG_FIND_SHORT_NAME), shortName, sizeof shortName);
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

void LongFindFirst(MachineRegisters& regs) {
    char text[DOS_PATH_BYTES];
    size_t length = ReadAscizInto(regs.ds, regs.dx, text, sizeof text);
    size_t cut = length;
    while (cut > 0 && text[cut - 1] != '\\' && text[cut - 1] != '/' && text[cut - 1] != ':') --cut;
    std::string pattern(text + cut, length - cut);
    if (pattern.empty()) return Fail(regs, 3);
    DosPath p;
    int err = ParsePath(text, cut, p, false);
    if (err) return Fail(regs, 3);
    if (FailAccess(regs, *p.volume, false)) return;
    DirView view;
    err = VolumeView(*p.volume, p.dir, view);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    uint32_t count = static_cast<uint32_t>(view.entries->size()) + (view.dots ? 2 : 0);
    bool anyName = pattern == "*" || pattern == "*.*";
    SearchRecord r;
    r.matches.reserve(count);
    DirEntry dot;
    for (uint32_t i = 0; i < count; ++i) {
        const DirEntry& e = ViewEntry(view, i, dot);
        if (LongAttributesMatch(regs.cx, e.attributes) &&
            (anyName || LongNameMatches(pattern, LongName(e)) || LongNameMatches(pattern, e.name)))
            r.matches.push_back(i);
    }
    if (r.matches.empty()) return Fail(regs, 2);
    if (dos.longSearches.size() >= 64) return Fail(regs, 4);
    uint16_t handle = 1;
    while (dos.longSearches.count(handle)) ++handle;
    WriteFindData(ViewEntry(view, r.matches[0], dot), regs);
    r.view = std::move(view);
    r.next = 1;
    dos.longSearches[handle] = std::move(r);
    regs.ax = handle;
    regs.cx = 0;  // no name had characters it could not show
    Succeed(regs);
}

void LongFindNext(MachineRegisters& regs) {
    auto it = dos.longSearches.find(regs.bx);
    if (it == dos.longSearches.end()) return Fail(regs, 6);
    SearchRecord& r = it->second;
    if (r.next >= r.matches.size()) return Fail(regs, 18);
    DirEntry dot;
    WriteFindData(ViewEntry(r.view, r.matches[r.next++], dot), regs);
    regs.cx = 0;
    Succeed(regs);
}

void LongFindClose(MachineRegisters& regs) {
    if (dos.longSearches.erase(regs.bx) == 0) return Fail(regs, 6);
    Succeed(regs);
}

void SetTransferArea(MachineRegisters& regs) { dos.dta = {regs.ds, regs.dx}; }

void GetTransferArea(MachineRegisters& regs) {
    regs.es = dos.dta.segment;
    regs.bx = dos.dta.offset;
}

FarAddress CurrentDta() { return dos.dta; }

}  // namespace sim

