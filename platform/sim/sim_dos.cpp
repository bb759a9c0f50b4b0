// The DOS of the simulated PC (int 21h): drives and directories, files,
// directory search with its state in the transfer area, memory blocks, the
// program segment prefix and the environment, critical errors through int 24h.
#include <string.h>

#include <algorithm>

#include "platform/sim/sim_internal.h"

namespace sim {

namespace {

constexpr uint16_t SDA = DOS_SDA_OFFSET;  // +0 critical-error flag, +1 InDOS
constexpr uint16_t CURRENT_PSP = 0x0110;  // inside the DOS data
constexpr uint16_t PARENT_PSP = 0x0180;   // the shell's PSP segment
constexpr int HANDLE_COUNT = 20;
constexpr uint16_t SEARCH_MARK = 0x5353;

struct Handle {
    bool used = false;
    Volume* volume = nullptr;
    FileRef file;
    uint32_t position = 0;
    bool write = false;
};

struct SearchRecord {
    DirView view;
    std::vector<uint32_t> matches;  // indices into the view's entries
    uint64_t lastUse = 0;
};

struct Dos {
    char defaultDrive = 'C';
    FarAddress dta;
    uint16_t lastError = 0;
    bool breakFlag = false;
    std::array<Handle, HANDLE_COUNT> handles;
    std::unordered_map<uint32_t, SearchRecord> searches;
    uint32_t nextSearch = 1;
    uint64_t searchClock = 0;
    std::vector<std::string> environment;
    std::string commandTail;
};

Dos dos;

void Succeed(MachineRegisters& regs) { regs.flags = static_cast<uint16_t>(regs.flags & ~CARRY_FLAG); }

void Fail(MachineRegisters& regs, uint16_t code, uint16_t extended = 0) {
    regs.ax = code;
    regs.flags = static_cast<uint16_t>(regs.flags | CARRY_FLAG);
    dos.lastError = extended ? extended : code;
}

uint8_t Ah(const MachineRegisters& r) { return static_cast<uint8_t>(r.ax >> 8); }
uint8_t Al(const MachineRegisters& r) { return static_cast<uint8_t>(r.ax); }
uint8_t Dl(const MachineRegisters& r) { return static_cast<uint8_t>(r.dx); }
void SetAl(MachineRegisters& r, uint8_t v) { r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | v); }

uint8_t LastDrive() {
    int highest = 0;
    for (Volume* v : AllVolumes()) highest = std::max(highest, v->letter - 'A' + 1);
    return static_cast<uint8_t>(std::max(5, highest));
}

// ----- paths

struct DosPath {
    Volume* volume = nullptr;
    Components dir;
    std::string name;  // "" when the path names its directory itself (a root)
};

bool HasWildChar(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '*' || text[i] == '?') return true;
    return false;
}

bool HasWild(const std::string& s) { return HasWildChar(s.data(), s.size()); }

bool HasForbiddenChar(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        switch (text[i]) {
        case '"': case '+': case ',': case ';': case '=': case '[': case ']': case '|': case '<': case '>':
            return true;
        default: break;
        }
    }
    return false;
}

// A path component as DOS keeps it: "NAME.EXT", cut to 8.3, trailing blanks
// of the name dropped. `text` is upper case already and neither "." nor "..".
void CanonicalPart(const char* text, size_t length, std::string& out) {
    const char* dot = static_cast<const char*>(memchr(text, '.', length));
    size_t baseLength = dot ? static_cast<size_t>(dot - text) : length;
    const char* ext = dot ? dot + 1 : text + length;
    size_t extLength = dot ? length - baseLength - 1 : 0;
    if (const char* dot2 = static_cast<const char*>(memchr(ext, '.', extLength)))
        extLength = static_cast<size_t>(dot2 - ext);
    while (baseLength > 0 && text[baseLength - 1] == ' ') --baseLength;
    out.assign(text, std::min<size_t>(baseLength, 8));
    if (extLength > 0) {
        out += '.';
        out.append(ext, std::min<size_t>(extLength, 3));
    }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int ParsePath(const char* raw, size_t rawLength, DosPath& out, bool wildLast) {
    char path[256];
    size_t length = std::min(rawLength, sizeof path);
    for (size_t i = 0; i < length; ++i) {
        char c = raw[i];
        path[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    char drive = dos.defaultDrive;
    size_t at = 0;
    if (length >= 2 && path[1] == ':') {
        drive = path[0];
        at = 2;
    }
    out.volume = FindVolume(drive);
    if (!out.volume) return 3;
    Components& parts = out.dir;
    parts.clear();
    parts.reserve(8);
    if (at == length || !IsSeparator(path[at])) parts.assign(out.volume->cwd.begin(), out.volume->cwd.end());
    bool lastIsName = at < length && !IsSeparator(path[length - 1]);
    while (at < length) {
        while (at < length && IsSeparator(path[at])) ++at;
        if (at == length) break;
        size_t start = at;
        while (at < length && !IsSeparator(path[at])) ++at;
        const char* p = path + start;
        size_t n = at - start;
        bool last = at == length && lastIsName;
        if (n == 1 && p[0] == '.') continue;
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            if (parts.empty()) return 3;
            parts.pop_back();
            continue;
        }
        if (HasWildChar(p, n) && !(last && wildLast)) return 3;
        if (HasForbiddenChar(p, n)) return last ? 2 : 3;
        if (last) {
            CanonicalPart(p, n, out.name);
        } else {
            parts.emplace_back();
            CanonicalPart(p, n, parts.back());
        }
    }
    return 0;
}

int ParsePathAt(uint16_t segment, uint16_t offset, DosPath& out, bool wildLast) {
    char text[256];
    size_t length = ReadAscizInto(segment, offset, text, sizeof text);
    return ParsePath(text, length, out, wildLast);
}

// ----- critical errors

// Raises int 24h for drive `volume` until the condition clears or the
// handler gives up. Returns 0, or the DOS error code of the failure.
int CheckAccess(Volume& v, bool write) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint8_t code = 0xFF;
        if (v.geometry.notReady) code = 0x02;
        else if (write && v.geometry.writeProtected) code = 0x00;
        if (code == 0xFF) return 0;
        MachineRegisters regs;
        regs.ax = static_cast<uint16_t>(((0x38 | 0x06 | (write ? 1 : 0)) << 8) | (v.letter - 'A'));
        regs.di = code;
        regs.bp = DOS_SEGMENT;
        regs.si = DOS_DEVICE_HEADER;
        SetByte(DOS_SEGMENT, SDA, 1);
        ++S().criticalErrors;
        try {
            CallVector(0x24, regs);
        } catch (...) {
            SetByte(DOS_SEGMENT, SDA, 0);
            throw;
        }
        SetByte(DOS_SEGMENT, SDA, 0);
        uint8_t answer = static_cast<uint8_t>(regs.ax);
        if (answer == 2) throw SimProgramEnd{SimEnd::Aborted, 0, 0};
        if (answer == 1) continue;
        return code == 0x00 ? 0x13 : 0x15;
    }
    return v.geometry.notReady ? 0x15 : 0x13;
}

bool FailAccess(MachineRegisters& regs, Volume& v, bool write) {
    int err = CheckAccess(v, write);
    if (!err) return false;
    // Handle functions report the old-style code; 59h tells the real one.
    Fail(regs, err == 0x13 ? 5 : static_cast<uint16_t>(err), static_cast<uint16_t>(err));
    return true;
}

// ----- find first / next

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

// ----- memory control blocks

struct Mcb {
    uint16_t segment = 0;
    uint8_t type = 'Z';
    uint16_t owner = 0;
    uint16_t size = 0;
};

Mcb ReadMcb(uint16_t seg) { return Mcb{seg, Byte(seg, 0), Word(seg, 1), Word(seg, 3)}; }

void WriteMcb(const Mcb& m) {
    SetByte(m.segment, 0, m.type);
    SetWord(m.segment, 1, m.owner);
    SetWord(m.segment, 3, m.size);
}

// The chain, or empty when it is broken.
std::vector<Mcb> Chain() {
    std::vector<Mcb> chain;
    uint16_t seg = FIRST_MCB;
    for (int guard = 0; guard < 4096; ++guard) {
        Mcb m = ReadMcb(seg);
        if (m.type != 'M' && m.type != 'Z') return {};
        chain.push_back(m);
        if (m.type == 'Z') return chain;
        seg = static_cast<uint16_t>(seg + m.size + 1);
    }
    return {};
}

void Coalesce() {
    std::vector<Mcb> chain = Chain();
    for (size_t i = 0; i + 1 < chain.size();) {
        if (chain[i].owner == 0 && chain[i + 1].owner == 0) {
            chain[i].size = static_cast<uint16_t>(chain[i].size + 1 + chain[i + 1].size);
            chain[i].type = chain[i + 1].type;
            WriteMcb(chain[i]);
            chain.erase(chain.begin() + static_cast<long>(i) + 1);
        } else {
            ++i;
        }
    }
}

uint16_t LargestFree() {
    uint16_t best = 0;
    for (const Mcb& m : Chain())
        if (m.owner == 0) best = std::max(best, m.size);
    return best;
}

void Split(Mcb& m, uint16_t keep) {
    if (m.size <= keep) return;
    Mcb rest;
    rest.segment = static_cast<uint16_t>(m.segment + 1 + keep);
    rest.type = m.type;
    rest.owner = 0;
    rest.size = static_cast<uint16_t>(m.size - keep - 1);
    m.type = 'M';
    m.size = keep;
    WriteMcb(m);
    WriteMcb(rest);
}

void Allocate(MachineRegisters& regs) {
    Coalesce();
    std::vector<Mcb> chain = Chain();
    if (chain.empty()) return Fail(regs, 7);
    for (Mcb& m : chain) {
        if (m.owner == 0 && m.size >= regs.bx) {
            if (m.size > regs.bx) Split(m, regs.bx);
            m.owner = Word(DOS_SEGMENT, CURRENT_PSP);
            WriteMcb(m);
            regs.ax = static_cast<uint16_t>(m.segment + 1);
            Succeed(regs);
            return;
        }
    }
    regs.bx = LargestFree();
    Fail(regs, 8);
}

bool FindBlock(uint16_t segment, Mcb& out) {
    for (const Mcb& m : Chain())
        if (m.segment + 1 == segment) {
            out = m;
            return true;
        }
    return false;
}

void FreeBlock(MachineRegisters& regs) {
    Mcb m;
    if (Chain().empty()) return Fail(regs, 7);
    if (!FindBlock(regs.es, m)) return Fail(regs, 9);
    m.owner = 0;
    WriteMcb(m);
    Coalesce();
    Succeed(regs);
}

void ResizeBlock(MachineRegisters& regs) {
    Mcb m;
    if (Chain().empty()) return Fail(regs, 7);
    if (!FindBlock(regs.es, m)) return Fail(regs, 9);
    uint16_t want = regs.bx;
    if (want <= m.size) {
        Split(m, want);
        Coalesce();
        Succeed(regs);
        return;
    }
    uint32_t room = m.size;
    Mcb next;
    bool nextFree = false;
    if (m.type == 'M') {
        next = ReadMcb(static_cast<uint16_t>(m.segment + m.size + 1));
        nextFree = next.owner == 0;
        if (nextFree) room += 1u + next.size;
    }
    if (room < want) {
        regs.bx = static_cast<uint16_t>(std::min<uint32_t>(room, 0xFFFF));
        return Fail(regs, 8);
    }
    m.size = static_cast<uint16_t>(room);
    m.type = next.type;
    WriteMcb(m);
    Split(m, want);
    Succeed(regs);
}

// ----- PSP and environment

void BuildEnvironment() {
    uint16_t seg = ENVIRONMENT_SEGMENT;
    uint32_t limit = ENVIRONMENT_PARAGRAPHS * 16u;
    std::vector<uint8_t> block;
    for (const std::string& e : dos.environment) {
        block.insert(block.end(), e.begin(), e.end());
        block.push_back(0);
    }
    block.push_back(0);
    block.push_back(1);
    block.push_back(0);
    const char* self = "C:\\KELVORAN.EXE";
    block.insert(block.end(), self, self + strlen(self) + 1);
    if (block.size() > limit) throw SimFailure("environment larger than the sim's environment block");
    for (uint32_t i = 0; i < limit; ++i) SetByte(seg, static_cast<uint16_t>(i), i < block.size() ? block[i] : 0);
}

void BuildCommandTail() {
    std::string tail = dos.commandTail.substr(0, 126);
    SetByte(PSP_SEGMENT, 0x80, static_cast<uint8_t>(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i) SetByte(PSP_SEGMENT, static_cast<uint16_t>(0x81 + i), static_cast<uint8_t>(tail[i]));
    SetByte(PSP_SEGMENT, static_cast<uint16_t>(0x81 + tail.size()), 0x0D);
}

void BuildPsp() {
    for (uint16_t i = 0; i < 0x100; ++i) SetByte(PSP_SEGMENT, i, 0);
    SetWord(PSP_SEGMENT, 0x00, 0x20CD);
    SetWord(PSP_SEGMENT, 0x02, MEMORY_TOP);
    for (int i = 0; i < 3; ++i) {
        FarAddress v = ReadVector(static_cast<uint8_t>(0x22 + i));
        SetWord(PSP_SEGMENT, static_cast<uint16_t>(0x0A + 4 * i), v.offset);
        SetWord(PSP_SEGMENT, static_cast<uint16_t>(0x0C + 4 * i), v.segment);
    }
    SetWord(PSP_SEGMENT, 0x16, PARENT_PSP);
    const uint8_t jft[5] = {1, 1, 1, 0, 2};
    for (int i = 0; i < 20; ++i) SetByte(PSP_SEGMENT, static_cast<uint16_t>(0x18 + i), i < 5 ? jft[i] : 0xFF);
    SetWord(PSP_SEGMENT, 0x2C, ENVIRONMENT_SEGMENT);
    SetWord(PSP_SEGMENT, 0x32, HANDLE_COUNT);
    SetWord(PSP_SEGMENT, 0x34, 0x18);
    SetWord(PSP_SEGMENT, 0x36, PSP_SEGMENT);
    SetByte(PSP_SEGMENT, 0x50, 0xCD);
    SetByte(PSP_SEGMENT, 0x51, 0x21);
    SetByte(PSP_SEGMENT, 0x52, 0xCB);
    for (uint16_t i = 0x5D; i < 0x68; ++i) SetByte(PSP_SEGMENT, i, ' ');
    for (uint16_t i = 0x6D; i < 0x78; ++i) SetByte(PSP_SEGMENT, i, ' ');
    BuildCommandTail();
}

void BuildMemory() {
    WriteMcb(Mcb{FIRST_MCB, 'M', 0x0008, static_cast<uint16_t>(ENVIRONMENT_MCB - FIRST_MCB - 1)});
    SetByte(FIRST_MCB, 8, 'S');
    SetByte(FIRST_MCB, 9, 'C');
    WriteMcb(Mcb{ENVIRONMENT_MCB, 'M', PSP_SEGMENT, ENVIRONMENT_PARAGRAPHS});
    WriteMcb(Mcb{PROGRAM_MCB, 'Z', PSP_SEGMENT, static_cast<uint16_t>(MEMORY_TOP - PSP_SEGMENT)});
    const char name[8] = {'K', 'E', 'L', 'V', 'O', 'R', 'A', 'N'};
    for (int i = 0; i < 8; ++i) SetByte(PROGRAM_MCB, static_cast<uint16_t>(8 + i), static_cast<uint8_t>(name[i]));
    SetWord(DOS_SEGMENT, static_cast<uint16_t>(DOS_LIST_OF_LISTS - 2), FIRST_MCB);
    SetWord(DOS_SEGMENT, CURRENT_PSP, PSP_SEGMENT);
    // A block device header for int 24h (attribute word: block device).
    SetWord(DOS_SEGMENT, DOS_DEVICE_HEADER, 0xFFFF);
    SetWord(DOS_SEGMENT, DOS_DEVICE_HEADER + 2, 0xFFFF);
    SetWord(DOS_SEGMENT, DOS_DEVICE_HEADER + 4, 0x0000);
}

// ----- console through the BIOS

void ConsoleOut(uint8_t c) {
    MachineRegisters r;
    r.ax = static_cast<uint16_t>(0x0E00 | c);
    r.bx = 0x0007;
    CallVector(0x10, r);
}

uint16_t ConsoleKey(uint8_t function) {
    // While DOS waits for a key it lets resident programs run (int 28h).
    while (function == 0x00) {
        MachineRegisters status;
        status.ax = 0x0100;
        status.flags = INTERRUPT_FLAG;
        CallVector(0x16, status);
        if (!(status.flags & ZERO_FLAG)) break;
        MachineRegisters idle;
        idle.flags = INTERRUPT_FLAG;
        CallVector(0x28, idle);
    }
    MachineRegisters r;
    r.ax = static_cast<uint16_t>(function << 8);
    r.flags = INTERRUPT_FLAG;
    CallVector(0x16, r);
    if (function == 0x01) return (r.flags & ZERO_FLAG) ? 0xFFFF : r.ax;
    return r.ax;
}

// ----- files

Handle* GetHandle(uint16_t h) {
    if (h < 5 || h >= HANDLE_COUNT || !dos.handles[h].used) return nullptr;
    return &dos.handles[h];
}

int FreeHandle() {
    for (int i = 5; i < HANDLE_COUNT; ++i)
        if (!dos.handles[i].used) return i;
    return -1;
}

void Create(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, false);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (p.name.empty()) return Fail(regs, 3);
    if (FailAccess(regs, *p.volume, true)) return;
    int h = FreeHandle();
    if (h < 0) return Fail(regs, 4);
    Handle& handle = dos.handles[h];
    err = VolumeCreate(*p.volume, p.dir, p.name, static_cast<uint8_t>(regs.cx), handle.file);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    handle.used = true;
    handle.volume = p.volume;
    handle.position = 0;
    handle.write = true;
    regs.ax = static_cast<uint16_t>(h);
    Succeed(regs);
}

void Open(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, false);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (p.name.empty()) return Fail(regs, 2);
    if ((Al(regs) & 7) > 2) return Fail(regs, 12);
    bool write = (Al(regs) & 3) != 0;
    if (FailAccess(regs, *p.volume, false)) return;
    if (write && FailAccess(regs, *p.volume, true)) return;
    int h = FreeHandle();
    if (h < 0) return Fail(regs, 4);
    Handle& handle = dos.handles[h];
    err = VolumeOpen(*p.volume, p.dir, p.name, write, handle.file);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    handle.used = true;
    handle.volume = p.volume;
    handle.position = 0;
    handle.write = write;
    regs.ax = static_cast<uint16_t>(h);
    Succeed(regs);
}

void Close(MachineRegisters& regs) {
    if (regs.bx < 5 && regs.bx < HANDLE_COUNT) {
        Succeed(regs);
        return;
    }
    Handle* h = GetHandle(regs.bx);
    if (!h) return Fail(regs, 6);
    VolumeClose(h->file);
    *h = Handle();
    Succeed(regs);
}

void Read(MachineRegisters& regs) {
    if (regs.bx == 0) {
        regs.ax = 0;
        Succeed(regs);
        return;
    }
    Handle* h = GetHandle(regs.bx);
    if (!h) return Fail(regs, 6);
    if (FailAccess(regs, *h->volume, false)) return;
    std::vector<uint8_t> buf(regs.cx);
    uint32_t got = VolumeRead(h->file, h->position, buf.data(), regs.cx);
    WriteBlock(regs.ds, regs.dx, buf.data(), got);
    h->position += got;
    regs.ax = static_cast<uint16_t>(got);
    Succeed(regs);
}

void Write(MachineRegisters& regs) {
    if (regs.bx == 1 || regs.bx == 2) {
        for (uint16_t i = 0; i < regs.cx; ++i) ConsoleOut(ReadByteSeen(regs.ds, static_cast<uint16_t>(regs.dx + i)));
        regs.ax = regs.cx;
        Succeed(regs);
        return;
    }
    if (regs.bx < 5) {
        regs.ax = regs.cx;
        Succeed(regs);
        return;
    }
    Handle* h = GetHandle(regs.bx);
    if (!h) return Fail(regs, 6);
    if (!h->write) return Fail(regs, 5);
    if (FailAccess(regs, *h->volume, true)) return;
    if (regs.cx == 0) {
        VolumeTruncate(*h->volume, h->file, h->position);
        regs.ax = 0;
        Succeed(regs);
        return;
    }
    std::vector<uint8_t> buf(regs.cx);
    ReadBlock(regs.ds, regs.dx, buf.data(), regs.cx);
    uint32_t put = VolumeWrite(*h->volume, h->file, h->position, buf.data(), regs.cx);
    h->position += put;
    regs.ax = static_cast<uint16_t>(put);
    Succeed(regs);
}

void Delete(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, false);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (p.name.empty()) return Fail(regs, 2);
    if (FailAccess(regs, *p.volume, false)) return;
    DirEntry e;
    err = VolumeLookup(*p.volume, p.dir, p.name, e);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (e.attributes & 0x19) return Fail(regs, 5);
    if (FailAccess(regs, *p.volume, true)) return;
    err = VolumeDelete(*p.volume, p.dir, p.name);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    Succeed(regs);
}

void Seek(MachineRegisters& regs) {
    Handle* h = GetHandle(regs.bx);
    if (!h) return Fail(regs, 6);
    int64_t distance = static_cast<int32_t>((static_cast<uint32_t>(regs.cx) << 16) | regs.dx);
    int64_t base = 0;
    switch (Al(regs)) {
    case 0: base = 0; break;
    case 1: base = h->position; break;
    case 2: base = VolumeFileSize(h->file); break;
    default: return Fail(regs, 1);
    }
    int64_t pos = base + distance;
    if (pos < 0) pos = 0;
    h->position = static_cast<uint32_t>(pos);
    regs.ax = static_cast<uint16_t>(h->position);
    regs.dx = static_cast<uint16_t>(h->position >> 16);
    Succeed(regs);
}

void Attributes(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, false);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    if (p.name.empty()) return Fail(regs, 2);
    if (FailAccess(regs, *p.volume, Al(regs) == 1)) return;
    if (Al(regs) == 0) {
        DirEntry e;
        err = VolumeLookup(*p.volume, p.dir, p.name, e);
        if (err) return Fail(regs, static_cast<uint16_t>(err));
        regs.cx = e.attributes;
        regs.ax = e.attributes;
        Succeed(regs);
        return;
    }
    if (Al(regs) == 1) {
        err = VolumeSetAttributes(*p.volume, p.dir, p.name, static_cast<uint8_t>(regs.cx));
        if (err) return Fail(regs, static_cast<uint16_t>(err));
        Succeed(regs);
        return;
    }
    Fail(regs, 1);
}

void DirectoryCall(MachineRegisters& regs) {
    DosPath p;
    int err = ParsePathAt(regs.ds, regs.dx, p, false);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    uint8_t ah = Ah(regs);
    if (FailAccess(regs, *p.volume, ah != 0x3B)) return;
    if (ah == 0x3B) {
        Components dir = p.dir;
        if (!p.name.empty()) dir.push_back(p.name);
        if (VolumeIsDirectory(*p.volume, dir) != 0) return Fail(regs, 3);
        p.volume->cwd = dir;
        Succeed(regs);
        return;
    }
    if (p.name.empty()) return Fail(regs, ah == 0x39 ? 5 : 16);
    err = ah == 0x39 ? VolumeMakeDirectory(*p.volume, p.dir, p.name) : VolumeRemoveDirectory(*p.volume, p.dir, p.name);
    if (err) return Fail(regs, static_cast<uint16_t>(err));
    Succeed(regs);
}

Volume* DriveByNumber(uint8_t oneBased) {
    char letter = oneBased == 0 ? dos.defaultDrive : static_cast<char>('A' + oneBased - 1);
    if (oneBased > 26) return nullptr;
    return FindVolume(letter);
}

void ExtendedError(MachineRegisters& regs) {
    uint16_t e = dos.lastError;
    uint8_t cls = 0x0D, action = 0x04, locus = 0x01;
    switch (e) {
    case 0: cls = 0; action = 0; locus = 0; break;
    case 2: case 3: case 18: cls = 0x08; action = 0x03; locus = 0x02; break;
    case 5: cls = 0x03; action = 0x03; locus = 0x02; break;
    case 4: case 8: cls = 0x01; action = 0x04; locus = 0x05; break;
    case 7: case 9: cls = 0x07; action = 0x05; locus = 0x05; break;
    case 15: cls = 0x08; action = 0x03; locus = 0x02; break;
    case 0x13: case 0x15: cls = 0x0B; action = 0x07; locus = 0x02; break;
    default: break;
    }
    regs.ax = e;
    regs.bx = static_cast<uint16_t>((cls << 8) | action);
    regs.cx = static_cast<uint16_t>((locus << 8) | (regs.cx & 0xFF));
    Succeed(regs);
}

void EndProgram(MachineRegisters& regs, bool resident) {
    if (resident) {
        MachineRegisters r;
        r.es = PSP_SEGMENT;
        r.bx = std::max<uint16_t>(regs.dx, 6);
        ResizeBlock(r);
        throw SimProgramEnd{SimEnd::Resident, Al(regs), regs.dx};
    }
    for (int i = 0; i < 3; ++i) {
        FarAddress v = {Word(PSP_SEGMENT, static_cast<uint16_t>(0x0C + 4 * i)),
                        Word(PSP_SEGMENT, static_cast<uint16_t>(0x0A + 4 * i))};
        WriteVector(static_cast<uint8_t>(0x22 + i), v);
    }
    for (int i = 5; i < HANDLE_COUNT; ++i)
        if (dos.handles[i].used) {
            VolumeClose(dos.handles[i].file);
            dos.handles[i] = Handle();
        }
    throw SimProgramEnd{SimEnd::Exited, Al(regs), 0};
}

uint8_t DayOfWeek(int y, int m, int d) {
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return static_cast<uint8_t>((y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7);
}

void Dispatch(MachineRegisters& regs) {
    State& s = S();
    uint8_t ah = Ah(regs);
    switch (ah) {
    case 0x01: {
        uint16_t k = ConsoleKey(0x00);
        ConsoleOut(static_cast<uint8_t>(k));
        SetAl(regs, static_cast<uint8_t>(k));
        return;
    }
    case 0x02: ConsoleOut(Dl(regs)); SetAl(regs, Dl(regs)); return;
    case 0x06:
        if (Dl(regs) != 0xFF) {
            ConsoleOut(Dl(regs));
            return;
        } else {
            uint16_t k = ConsoleKey(0x01);
            if (k == 0xFFFF) {
                regs.flags = static_cast<uint16_t>(regs.flags | ZERO_FLAG);
                SetAl(regs, 0);
                return;
            }
            k = ConsoleKey(0x00);
            regs.flags = static_cast<uint16_t>(regs.flags & ~ZERO_FLAG);
            SetAl(regs, static_cast<uint8_t>(k));
            return;
        }
    case 0x07:
    case 0x08: SetAl(regs, static_cast<uint8_t>(ConsoleKey(0x00))); return;
    case 0x09:
        for (uint16_t i = 0; i < 0xFFFF; ++i) {
            uint8_t c = ReadByteSeen(regs.ds, static_cast<uint16_t>(regs.dx + i));
            if (c == '$') break;
            ConsoleOut(c);
        }
        SetAl(regs, '$');
        return;
    case 0x0B: SetAl(regs, ConsoleKey(0x01) == 0xFFFF ? 0x00 : 0xFF); return;
    case 0x0C: {
        while (ConsoleKey(0x01) != 0xFFFF) ConsoleKey(0x00);
        uint8_t f = Al(regs);
        if (f == 0x01 || f == 0x06 || f == 0x07 || f == 0x08 || f == 0x0A) {
            regs.ax = static_cast<uint16_t>(f << 8 | (f == 0x06 ? 0 : Al(regs)));
            Dispatch(regs);
        }
        return;
    }
    case 0x0E: {
        char letter = static_cast<char>('A' + Dl(regs));
        if (Dl(regs) < 26 && FindVolume(letter)) dos.defaultDrive = letter;
        SetAl(regs, LastDrive());
        return;
    }
    case 0x19: SetAl(regs, static_cast<uint8_t>(dos.defaultDrive - 'A')); return;
    case 0x1A: dos.dta = {regs.ds, regs.dx}; return;
    case 0x25: WriteVector(Al(regs), {regs.ds, regs.dx}); return;
    case 0x2A:
        regs.cx = s.year;
        regs.dx = static_cast<uint16_t>((s.month << 8) | s.day);
        SetAl(regs, DayOfWeek(s.year, s.month, s.day));
        return;
    case 0x2B: {
        uint8_t m = static_cast<uint8_t>(regs.dx >> 8), d = Dl(regs);
        if (regs.cx < 1980 || regs.cx > 2099 || m < 1 || m > 12 || d < 1 || d > 31) {
            SetAl(regs, 0xFF);
            return;
        }
        s.year = regs.cx;
        s.month = m;
        s.day = d;
        SetAl(regs, 0);
        return;
    }
    case 0x2C: {
        uint32_t t = SimTicks() % 0x1800B0;
        uint32_t centis = static_cast<uint32_t>(t * 100.0 / 18.2065);
        regs.cx = static_cast<uint16_t>(((centis / 360000) << 8) | ((centis / 6000) % 60));
        regs.dx = static_cast<uint16_t>((((centis / 100) % 60) << 8) | (centis % 100));
        return;
    }
    case 0x2F: regs.es = dos.dta.segment; regs.bx = dos.dta.offset; return;
    case 0x30: regs.ax = 0x0005; regs.bx = 0; regs.cx = 0; return;
    case 0x31: EndProgram(regs, true); return;
    case 0x33:
        switch (Al(regs)) {
        case 0: regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | (dos.breakFlag ? 1 : 0)); return;
        case 1: dos.breakFlag = Dl(regs) != 0; return;
        case 5: regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | 3); return;
        case 6: regs.bx = 0x0005; regs.dx = 0; return;
        default: SetAl(regs, 0xFF); return;
        }
    case 0x34: regs.es = DOS_SEGMENT; regs.bx = SDA + 1; return;
    case 0x35: {
        FarAddress v = ReadVector(Al(regs));
        regs.es = v.segment;
        regs.bx = v.offset;
        return;
    }
    case 0x36: {
        Volume* v = DriveByNumber(Dl(regs));
        if (!v || CheckAccess(*v, false)) {
            regs.ax = 0xFFFF;
            return;
        }
        SimGeometry g = VolumeSpace(*v);
        regs.ax = g.sectorsPerCluster;
        regs.bx = g.freeClusters;
        regs.cx = g.bytesPerSector;
        regs.dx = g.totalClusters;
        return;
    }
    case 0x39: case 0x3A: case 0x3B: DirectoryCall(regs); return;
    case 0x3C: Create(regs); return;
    case 0x3D: Open(regs); return;
    case 0x3E: Close(regs); return;
    case 0x3F: Read(regs); return;
    case 0x40: Write(regs); return;
    case 0x41: Delete(regs); return;
    case 0x42: Seek(regs); return;
    case 0x43: Attributes(regs); return;
    case 0x44:
        switch (Al(regs)) {
        case 0x00:
            if (regs.bx < 5) regs.dx = regs.bx == 0 ? 0x80D3 : 0x80D3;
            else if (Handle* h = GetHandle(regs.bx)) regs.dx = static_cast<uint16_t>(h->volume->letter - 'A');
            else return Fail(regs, 6);
            Succeed(regs);
            return;
        case 0x08: {
            Volume* v = DriveByNumber(static_cast<uint8_t>(regs.bx));
            if (!v) return Fail(regs, 15);
            regs.ax = v->letter <= 'B' ? 0 : 1;
            Succeed(regs);
            return;
        }
        case 0x09: {
            Volume* v = DriveByNumber(static_cast<uint8_t>(regs.bx));
            if (!v) return Fail(regs, 15);
            regs.dx = 0;
            Succeed(regs);
            return;
        }
        default: return Fail(regs, 1);
        }
    case 0x47: {
        Volume* v = DriveByNumber(Dl(regs));
        if (!v) return Fail(regs, 15);
        std::string text;
        for (size_t i = 0; i < v->cwd.size(); ++i) text += (i ? "\\" : "") + v->cwd[i];
        text = text.substr(0, 63);
        text.push_back('\0');
        WriteBlock(regs.ds, regs.si, text.data(), text.size());
        regs.ax = 0x0100;
        Succeed(regs);
        return;
    }
    case 0x48: Allocate(regs); return;
    case 0x49: FreeBlock(regs); return;
    case 0x4A: ResizeBlock(regs); return;
    case 0x4C: EndProgram(regs, false); return;
    case 0x4D: regs.ax = 0; return;
    case 0x4E: FindFirst(regs); return;
    case 0x4F: FindNext(regs); return;
    case 0x50: SetWord(DOS_SEGMENT, CURRENT_PSP, regs.bx); return;
    case 0x51: case 0x62: regs.bx = Word(DOS_SEGMENT, CURRENT_PSP); return;
    case 0x52: regs.es = DOS_SEGMENT; regs.bx = DOS_LIST_OF_LISTS; return;
    case 0x54: SetAl(regs, 0); return;
    case 0x59: ExtendedError(regs); return;
    case 0x5D:
        if (Al(regs) == 0x06) {
            regs.ds = DOS_SEGMENT;
            regs.si = SDA;
            regs.cx = 0x0080;
            regs.dx = 0x0010;
            Succeed(regs);
            return;
        }
        return Fail(regs, 1);
    default:
        Fail(regs, 1);
        return;
    }
}

}  // namespace

FarAddress CurrentDta() { return dos.dta; }

void DosFunction(MachineRegisters& regs) {
    State& s = S();
    ++s.dosCalls[static_cast<uint8_t>(regs.ax >> 8)];
    uint8_t& inDos = *Mem(Linear(DOS_SEGMENT, SDA + 1));
    ++inDos;
    try {
        Dispatch(regs);
    } catch (...) {
        --inDos;
        throw;
    }
    --inDos;
}

void DosCriticalErrorDefault(MachineRegisters& regs) {
    regs.ax = static_cast<uint16_t>((regs.ax & 0xFF00) | S().defaultCriticalAnswer);
}

void DosIdle(MachineRegisters& regs) {}
void DosMultiplex(MachineRegisters& regs) {}

void ResetDos() {
    dos = Dos();
    BuildMemory();
    BuildEnvironment();
    BuildPsp();
    dos.dta = {PSP_SEGMENT, 0x80};
    SetByte(DOS_SEGMENT, SDA, 0);
    SetByte(DOS_SEGMENT, SDA + 1, 0);
}

}  // namespace sim

using namespace sim;

void SimSetDefaultDrive(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (!FindVolume(letter)) throw SimFailure(std::string("no drive ") + letter);
    dos.defaultDrive = letter;
}

char SimDefaultDrive() { return dos.defaultDrive; }

void SimSetEnvironment(const std::vector<std::string>& entries) {
    dos.environment = entries;
    BuildEnvironment();
}

void SimSetCommandTail(const std::string& tail) {
    dos.commandTail = tail;
    BuildCommandTail();
}

void SimSetDate(uint16_t year, uint8_t month, uint8_t day) {
    S().year = year;
    S().month = month;
    S().day = day;
}

void SimSetDefaultCriticalAnswer(uint8_t answer) { S().defaultCriticalAnswer = answer; }
void SimSetProgramMinimumParagraphs(uint16_t paragraphs) { S().minimumParagraphs = paragraphs; }

int SimOpenFileCount() {
    int n = 0;
    for (int i = 5; i < HANDLE_COUNT; ++i) n += dos.handles[i].used ? 1 : 0;
    return n;
}

FarAddress SimDtaAddress() { return dos.dta; }

uint16_t SimProgramBlockParagraphs() { return Word(PROGRAM_MCB, 3); }
uint16_t SimLargestFreeParagraphs() { return LargestFree(); }
int SimDosCallCount(uint8_t ah) {
    return S().dosCalls[ah];
}
int SimCriticalErrorCount() { return S().criticalErrors; }

void SimReset() {
    // First: a program suspended inside the old PC unwinds on the old PC.
    ResetResident();
    State& s = S();
    State fresh;
    s = std::move(fresh);
    ResetMemory();
    ResetVolumes();
    ResetInterrupts();
    ResetBios();
    SimAddVolume('C');
    ResetDos();
    ResetEms();
}
