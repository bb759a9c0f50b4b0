// Memory control blocks of the simulated DOS. Each block is preceded by a
// paragraph: type 'M' (more follow) or 'Z' (the last), owner PSP (0: free),
// size in paragraphs.
#include "platform/sim/sim_dos_memory.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_memory.h"

namespace sim {

namespace {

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

}  // namespace

uint16_t LargestFree() {
    uint16_t best = 0;
    for (const Mcb& m : Chain())
        if (m.owner == 0) best = std::max(best, m.size);
    return best;
}

namespace {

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

}  // namespace

void Allocate(MachineRegisters& regs) {
    Coalesce();
    std::vector<Mcb> chain = Chain();
    if (chain.empty()) return Fail(regs, 7);
    for (Mcb& m : chain) {
        if (m.owner == 0 && m.size >= regs.bx) {
            if (m.size > regs.bx) Split(m, regs.bx);
            m.owner = Word(DOS_SEGMENT, DOS_CURRENT_PSP);
            WriteMcb(m);
            regs.ax = static_cast<uint16_t>(m.segment + 1);
            Succeed(regs);
            return;
        }
    }
    regs.bx = LargestFree();
    Fail(regs, 8);
}

namespace {

bool FindBlock(uint16_t segment, Mcb& out) {
    for (const Mcb& m : Chain())
        if (m.segment + 1 == segment) {
            out = m;
            return true;
        }
    return false;
}

}  // namespace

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

namespace {

// The room is nearly 4 GiB wide and the walk fills it from both ends (its
// records from the start, their index from the top), so its bytes are kept
// in pages made as they are first written; a byte never written reads 0.
constexpr uint32_t LIST_PAGE_BYTES = 0x10000;

struct ListRoom {
    uint16_t segment = 0;
    std::unordered_map<uint32_t, std::vector<uint8_t>> pages;
};

// The page of `place`, made when `make` asks, else nullptr for one never
// written.
uint8_t* ListRoomByte(ListRoom& room, uint32_t place, bool make) {
    auto page = room.pages.find(place / LIST_PAGE_BYTES);
    if (page == room.pages.end()) {
        if (!make) return nullptr;
        page = room.pages.emplace(place / LIST_PAGE_BYTES, std::vector<uint8_t>(LIST_PAGE_BYTES)).first;
    }
    return page->second.data() + place % LIST_PAGE_BYTES;
}

ListRoom listRoom;

}  // namespace

void BuildMemory() {
    listRoom = ListRoom();
    WriteMcb(Mcb{FIRST_MCB, 'M', 0x0008, static_cast<uint16_t>(ENVIRONMENT_MCB - FIRST_MCB - 1)});
    SetByte(FIRST_MCB, 8, 'S');
    SetByte(FIRST_MCB, 9, 'C');
    WriteMcb(Mcb{ENVIRONMENT_MCB, 'M', PSP_SEGMENT, ENVIRONMENT_PARAGRAPHS});
    WriteMcb(Mcb{PROGRAM_MCB, 'Z', PSP_SEGMENT, static_cast<uint16_t>(MEMORY_TOP - PSP_SEGMENT)});
    const char name[8] = {'K', 'E', 'L', 'V', 'O', 'R', 'A', 'N'};
    for (int i = 0; i < 8; ++i) SetByte(PROGRAM_MCB, static_cast<uint16_t>(8 + i), static_cast<uint8_t>(name[i]));
    SetWord(DOS_SEGMENT, static_cast<uint16_t>(DOS_LIST_OF_LISTS - 2), FIRST_MCB);
    SetWord(DOS_SEGMENT, DOS_CURRENT_PSP, PSP_SEGMENT);
    // A block device header for int 24h (attribute word: block device).
    SetWord(DOS_SEGMENT, DOS_DEVICE_HEADER, 0xFFFF);
    SetWord(DOS_SEGMENT, DOS_DEVICE_HEADER + 2, 0xFFFF);
    SetWord(DOS_SEGMENT, DOS_DEVICE_HEADER + 4, 0x0000);
}

}  // namespace sim

using namespace sim;

namespace {

// Far beyond any tree a host holds; the host's memory is the real bound.
constexpr uint32_t LIST_ROOM_BYTES = 0xFFFF0000;

}  // namespace

void SimSetDefaultCriticalAnswer(uint8_t answer) { dos.defaultCriticalAnswer = answer; }

uint16_t SimProgramBlockParagraphs() { return Word(PROGRAM_MCB, 3); }
uint16_t SimLargestFreeParagraphs() { return LargestFree(); }

// As the PC takes it, through DOS; only the bytes live elsewhere.
uint32_t MachineTakeListRoom() {
    if (listRoom.segment == 0) {
        MachineRegisters regs{.ax = DOS_ALLOCATE_MEMORY << 8, .bx = 0xFFFF};
        MachineCallInterrupt(0x21, regs);
        if (!(regs.flags & CARRY_FLAG) || regs.bx == 0) return 0;
        regs = MachineRegisters{.ax = DOS_ALLOCATE_MEMORY << 8, .bx = regs.bx};
        MachineCallInterrupt(0x21, regs);
        if (regs.flags & CARRY_FLAG) return 0;
        listRoom.segment = regs.ax;
    }
    return LIST_ROOM_BYTES;
}

void MachineGiveListRoomBack() {
    if (listRoom.segment == 0) return;
    MachineRegisters regs{.ax = DOS_FREE_MEMORY << 8, .es = listRoom.segment};
    MachineCallInterrupt(0x21, regs);
    listRoom = ListRoom();
}

void MachineReadListRoom(uint32_t at, void* into, uint16_t count) {
    uint8_t* to = static_cast<uint8_t*>(into);
    while (count > 0) {
        uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(count, LIST_PAGE_BYTES - at % LIST_PAGE_BYTES));
        const uint8_t* bytes = ListRoomByte(listRoom, at, false);
        if (bytes) std::copy(bytes, bytes + piece, to);
        else std::fill(to, to + piece, uint8_t{0});
        at += piece;
        to += piece;
        count = static_cast<uint16_t>(count - piece);
    }
}

void MachineWriteListRoom(uint32_t at, const void* from, uint16_t count) {
    const uint8_t* source = static_cast<const uint8_t*>(from);
    while (count > 0) {
        uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(count, LIST_PAGE_BYTES - at % LIST_PAGE_BYTES));
        std::copy(source, source + piece, ListRoomByte(listRoom, at, true));
        at += piece;
        source += piece;
        count = static_cast<uint16_t>(count - piece);
    }
}
