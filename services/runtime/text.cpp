// Text values and their storage: first fit over one static arena, coalescing
// on every release, so that the long-lived screen images do not fragment what
// the scan needs. Most texts are temporaries released in the reverse order of
// taking, so the arena is used from the bottom up to `top` and a release of
// the block that ends there only lowers it; holes below `top` are kept on an
// address-ordered free list. The placement is the same as first fit over one
// list that ends with the space above `top`.
#include "services/runtime/text.h"

#include <string.h>

#include "services/runtime/fatal_error.h"

namespace {

constexpr uint16_t NO_BLOCK = TextStorage::NO_BLOCK;
constexpr uint16_t HEADER_BYTES = 2;
// A rest smaller than this stays with the block it was cut from.
constexpr uint16_t SMALLEST_SPLIT_BYTES = 8;

// Apart from its record, so that the arena stays uninitialised data that the
// program file does not carry.
alignas(2) uint8_t programArena[TEXT_STORAGE_BYTES];
TextStorage programTextStorage{.arena = programArena};
TextStorage* current = &programTextStorage;

uint16_t& BlockSize(TextStorage& s, uint16_t at) { return *reinterpret_cast<uint16_t*>(s.arena + at); }
uint16_t& NextFree(TextStorage& s, uint16_t at) { return *reinterpret_cast<uint16_t*>(s.arena + at + 2); }

// Takes the last hole, which ends at `top`, back into the space above.
void LowerTopPastLastHole(TextStorage& s) {
    s.top = s.lastFree;
    uint16_t previous = NO_BLOCK;
    for (uint16_t at = s.firstFree; at != s.lastFree; at = NextFree(s, at)) previous = at;
    if (s.skipLast == s.lastFree) s.skipLast = previous;
    s.lastFree = previous;
    if (previous == NO_BLOCK) s.firstFree = NO_BLOCK;
    else NextFree(s, previous) = NO_BLOCK;
}

}  // namespace

void UseTextStorage(TextStorage* storage) { current = storage != nullptr ? storage : &programTextStorage; }

uint8_t* TextStorageTake(uint16_t bytes) {
    TextStorage& s = *current;
    uint16_t need = static_cast<uint16_t>((bytes + HEADER_BYTES + 1) & ~1u);
    if (need < 4) need = 4;
    uint16_t previous = NO_BLOCK;
    uint16_t largestSeen = 0;
    uint16_t at = s.firstFree;
    if (need > s.largestHoleBound) {
        at = NO_BLOCK;
    } else if (need >= s.skipBelow && s.skipLast != NO_BLOCK) {
        previous = s.skipLast;
        largestSeen = s.skipLargest;
        at = NextFree(s, s.skipLast);
    }
    for (; at != NO_BLOCK; previous = at, at = NextFree(s, at)) {
        uint16_t size = BlockSize(s, at);
        if (size < need) {
            if (size > largestSeen) largestSeen = size;
            continue;
        }
        uint16_t next = NextFree(s, at);
        if (size - need >= SMALLEST_SPLIT_BYTES) {  // the tail stays a hole
            uint16_t rest = static_cast<uint16_t>(at + need);
            BlockSize(s, rest) = static_cast<uint16_t>(size - need);
            NextFree(s, rest) = next;
            next = rest;
            BlockSize(s, at) = need;
        }
        if (previous == NO_BLOCK) s.firstFree = next;
        else NextFree(s, previous) = next;
        if (s.lastFree == at) s.lastFree = next == NO_BLOCK ? previous : next;
        s.skipLast = previous;
        s.skipBelow = need;
        s.skipLargest = largestSeen;
        return s.arena + at + HEADER_BYTES;
    }
    if (need <= s.largestHoleBound) {  // every hole was looked at
        s.largestHoleBound = largestSeen;
        s.skipLast = s.lastFree;
        s.skipBelow = need;
        s.skipLargest = largestSeen;
    }
    uint16_t room = static_cast<uint16_t>(TEXT_STORAGE_BYTES - s.top);
    if (room < need) FatalError(ERROR_OUT_OF_TEXT_STORAGE);
    if (room - need < SMALLEST_SPLIT_BYTES) need = room;
    at = s.top;
    BlockSize(s, at) = need;
    s.top = static_cast<uint16_t>(s.top + need);
    return s.arena + at + HEADER_BYTES;
}

void TextStorageGive(uint8_t* block) {
    if (block == nullptr) return;
    TextStorage& s = *current;
    uint16_t at = static_cast<uint16_t>(block - HEADER_BYTES - s.arena);
    if (at + BlockSize(s, at) == s.top) {
        s.top = at;
        if (s.lastFree != NO_BLOCK && s.lastFree + BlockSize(s, s.lastFree) == s.top) LowerTopPastLastHole(s);
        return;
    }
    // A hole that opens among the skipped ones, or grows the last of them,
    // may be large enough.
    if (s.skipLast != NO_BLOCK && at <= s.skipLast + BlockSize(s, s.skipLast)) {
        s.skipLast = NO_BLOCK;
        s.skipBelow = 0;
        s.skipLargest = 0;
    }
    // NO_BLOCK lies above every offset. Most holes open above all the others
    // and need no walk.
    uint16_t previous = NO_BLOCK;
    uint16_t next = s.firstFree;
    if (s.lastFree < at) {
        previous = s.lastFree;
        next = NO_BLOCK;
    } else {
        while (next < at) {
            previous = next;
            next = NextFree(s, next);
        }
    }
    NextFree(s, at) = next;
    if (next != NO_BLOCK && at + BlockSize(s, at) == next) {
        BlockSize(s, at) = static_cast<uint16_t>(BlockSize(s, at) + BlockSize(s, next));
        NextFree(s, at) = NextFree(s, next);
        if (s.lastFree == next) s.lastFree = at;
    }
    if (next == NO_BLOCK) s.lastFree = at;
    uint16_t hole = at;
    if (previous == NO_BLOCK) {
        s.firstFree = at;
    } else if (previous + BlockSize(s, previous) == at) {
        BlockSize(s, previous) = static_cast<uint16_t>(BlockSize(s, previous) + BlockSize(s, at));
        NextFree(s, previous) = NextFree(s, at);
        if (s.lastFree == at) s.lastFree = previous;
        hole = previous;
    } else {
        NextFree(s, previous) = at;
    }
    if (BlockSize(s, hole) > s.largestHoleBound) s.largestHoleBound = BlockSize(s, hole);
}

uint16_t TextStorageFreeBytes() {
    TextStorage& s = *current;
    uint16_t total = static_cast<uint16_t>(TEXT_STORAGE_BYTES - s.top);
    for (uint16_t at = s.firstFree; at != NO_BLOCK; at = NextFree(s, at)) total = static_cast<uint16_t>(total + BlockSize(s, at));
    return total;
}

Text::Text(const char* ascii) : Text(reinterpret_cast<const uint8_t*>(ascii), static_cast<int32_t>(strlen(ascii))) {}

void Text::Take(int32_t length) {
    if (length > MAX_TEXT_BYTES) FatalError(ERROR_TEXT_TOO_LONG);
    if (length <= 0) return;
    data_ = TextStorageTake(static_cast<uint16_t>(length));
    length_ = static_cast<int16_t>(length);
}

Text::Text(const uint8_t* bytes, int32_t length) {
    Take(length);
    if (length_ > 0) memcpy(data_, bytes, static_cast<size_t>(length_));
}

Text Text::Sized(int32_t length) {
    Text text;
    text.Take(length);
    return text;
}

Text::Text(const Text& other) : Text(other.data_, other.length_) {}

Text::Text(Text&& other) noexcept : data_(other.data_), length_(other.length_) {
    other.data_ = nullptr;
    other.length_ = 0;
}

Text& Text::operator=(const Text& other) {
    if (this != &other) *this = Text(other);
    return *this;
}

Text& Text::operator=(Text&& other) noexcept {
    if (this != &other) {
        TextStorageGive(data_);
        data_ = other.data_;
        length_ = other.length_;
        other.data_ = nullptr;
        other.length_ = 0;
    }
    return *this;
}

Text::~Text() { TextStorageGive(data_); }

Text& Text::operator+=(const Text& tail) { return *this = *this + tail; }
Text& Text::operator+=(char c) { return *this = *this + c; }

namespace {

Text Joined(const Text& head, const uint8_t* tail, int16_t tailLength) {
    Text joined = Text::Sized(static_cast<int32_t>(head.Length()) + tailLength);
    if (head.Length() > 0) memcpy(joined.Bytes(), head.Bytes(), static_cast<size_t>(head.Length()));
    if (tailLength > 0) memcpy(joined.Bytes() + head.Length(), tail, static_cast<size_t>(tailLength));
    return joined;
}

}  // namespace

Text operator+(const Text& head, const Text& tail) { return Joined(head, tail.Bytes(), tail.Length()); }

Text operator+(const Text& head, char tail) {
    uint8_t byte = static_cast<uint8_t>(tail);
    return Joined(head, &byte, 1);
}

int16_t CompareTexts(const Text& a, const Text& b) {
    int16_t shorter = a.Length() < b.Length() ? a.Length() : b.Length();
    for (int16_t i = 0; i < shorter; ++i) {
        if (a.At(i) != b.At(i)) return static_cast<int16_t>(a.At(i) - b.At(i));
    }
    return static_cast<int16_t>(a.Length() - b.Length());
}
