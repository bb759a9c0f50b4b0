// Text values and their storage: first fit over one static arena, coalescing
// on every release, so that the long-lived screen images do not fragment what
// the scan needs. Most texts are temporaries released in the reverse order of
// taking, so the arena is used from the bottom up to `top` and a release of
// the block that ends there only lowers it; holes below `top` are kept on an
// address-ordered free list. The placement is the same as first fit over one
// list that ends with the space above `top`.
#include "services/text.h"

#include <string.h>

#include "services/fatal_error.h"

namespace {

// Each block starts with its size in bytes (header included), even and >= 4.
// A free block keeps the offset of the next free block after its size.
alignas(2) uint8_t textStorage[TEXT_STORAGE_BYTES];
constexpr uint16_t NO_BLOCK = 0xFFFF;
constexpr uint16_t HEADER_BYTES = 2;
// A rest smaller than this stays with the block it was cut from.
constexpr uint16_t SMALLEST_SPLIT_BYTES = 8;
// Everything from here to the end of the arena is free. No hole ends here:
// a hole that would is taken back into the space above.
uint16_t top = 0;
uint16_t firstFree = NO_BLOCK;
uint16_t lastFree = NO_BLOCK;
// No hole is larger: a take that needs more goes above `top` without a walk.
uint16_t largestHoleBound = 0;
// The holes of the list up to and including `skipLast` (none when it is
// NO_BLOCK) are all smaller than `skipBelow`, and none is larger than
// `skipLargest`: a take of at least `skipBelow` bytes starts its walk after
// them. The small long-lived holes at the bottom are passed over once, not
// at every take.
uint16_t skipLast = NO_BLOCK;
uint16_t skipBelow = 0;
uint16_t skipLargest = 0;

uint16_t& BlockSize(uint16_t at) { return *reinterpret_cast<uint16_t*>(textStorage + at); }
uint16_t& NextFree(uint16_t at) { return *reinterpret_cast<uint16_t*>(textStorage + at + 2); }

// Takes the last hole, which ends at `top`, back into the space above.
void LowerTopPastLastHole() {
    top = lastFree;
    uint16_t previous = NO_BLOCK;
    for (uint16_t at = firstFree; at != lastFree; at = NextFree(at)) previous = at;
    if (skipLast == lastFree) skipLast = previous;
    lastFree = previous;
    if (previous == NO_BLOCK) firstFree = NO_BLOCK;
    else NextFree(previous) = NO_BLOCK;
}

}  // namespace

uint8_t* TextStorageTake(uint16_t bytes) {
    uint16_t need = static_cast<uint16_t>((bytes + HEADER_BYTES + 1) & ~1u);
    if (need < 4) need = 4;
    uint16_t previous = NO_BLOCK;
    uint16_t largestSeen = 0;
    uint16_t at = firstFree;
    if (need > largestHoleBound) {
        at = NO_BLOCK;
    } else if (need >= skipBelow && skipLast != NO_BLOCK) {
        previous = skipLast;
        largestSeen = skipLargest;
        at = NextFree(skipLast);
    }
    for (; at != NO_BLOCK; previous = at, at = NextFree(at)) {
        uint16_t size = BlockSize(at);
        if (size < need) {
            if (size > largestSeen) largestSeen = size;
            continue;
        }
        uint16_t next = NextFree(at);
        if (size - need >= SMALLEST_SPLIT_BYTES) {  // the tail stays a hole
            uint16_t rest = static_cast<uint16_t>(at + need);
            BlockSize(rest) = static_cast<uint16_t>(size - need);
            NextFree(rest) = next;
            next = rest;
            BlockSize(at) = need;
        }
        if (previous == NO_BLOCK) firstFree = next;
        else NextFree(previous) = next;
        if (lastFree == at) lastFree = next == NO_BLOCK ? previous : next;
        skipLast = previous;
        skipBelow = need;
        skipLargest = largestSeen;
        return textStorage + at + HEADER_BYTES;
    }
    if (need <= largestHoleBound) {  // every hole was looked at
        largestHoleBound = largestSeen;
        skipLast = lastFree;
        skipBelow = need;
        skipLargest = largestSeen;
    }
    uint16_t room = static_cast<uint16_t>(TEXT_STORAGE_BYTES - top);
    if (room < need) FatalError(ERROR_OUT_OF_TEXT_STORAGE);
    if (room - need < SMALLEST_SPLIT_BYTES) need = room;
    at = top;
    BlockSize(at) = need;
    top = static_cast<uint16_t>(top + need);
    return textStorage + at + HEADER_BYTES;
}

void TextStorageGive(uint8_t* block) {
    if (block == nullptr) return;
    uint16_t at = static_cast<uint16_t>(block - HEADER_BYTES - textStorage);
    if (at + BlockSize(at) == top) {
        top = at;
        if (lastFree != NO_BLOCK && lastFree + BlockSize(lastFree) == top) LowerTopPastLastHole();
        return;
    }
    // A hole that opens among the skipped ones, or grows the last of them,
    // may be large enough.
    if (skipLast != NO_BLOCK && at <= skipLast + BlockSize(skipLast)) {
        skipLast = NO_BLOCK;
        skipBelow = 0;
        skipLargest = 0;
    }
    // NO_BLOCK lies above every offset. Most holes open above all the others
    // and need no walk.
    uint16_t previous = NO_BLOCK;
    uint16_t next = firstFree;
    if (lastFree < at) {
        previous = lastFree;
        next = NO_BLOCK;
    } else {
        while (next < at) {
            previous = next;
            next = NextFree(next);
        }
    }
    NextFree(at) = next;
    if (next != NO_BLOCK && at + BlockSize(at) == next) {
        BlockSize(at) = static_cast<uint16_t>(BlockSize(at) + BlockSize(next));
        NextFree(at) = NextFree(next);
        if (lastFree == next) lastFree = at;
    }
    if (next == NO_BLOCK) lastFree = at;
    uint16_t hole = at;
    if (previous == NO_BLOCK) {
        firstFree = at;
    } else if (previous + BlockSize(previous) == at) {
        BlockSize(previous) = static_cast<uint16_t>(BlockSize(previous) + BlockSize(at));
        NextFree(previous) = NextFree(at);
        if (lastFree == at) lastFree = previous;
        hole = previous;
    } else {
        NextFree(previous) = at;
    }
    if (BlockSize(hole) > largestHoleBound) largestHoleBound = BlockSize(hole);
}

uint16_t TextStorageFreeBytes() {
    uint16_t total = static_cast<uint16_t>(TEXT_STORAGE_BYTES - top);
    for (uint16_t at = firstFree; at != NO_BLOCK; at = NextFree(at)) total = static_cast<uint16_t>(total + BlockSize(at));
    return total;
}

Text::Text(const char* ascii) : Text(reinterpret_cast<const uint8_t*>(ascii), static_cast<int32_t>(strlen(ascii))) {}

Text::Text(const uint8_t* bytes, int32_t length) {
    if (length > MAX_TEXT_BYTES) FatalError(ERROR_TEXT_TOO_LONG);
    if (length <= 0) return;
    data_ = TextStorageTake(static_cast<uint16_t>(length));
    length_ = static_cast<int16_t>(length);
    memcpy(data_, bytes, static_cast<size_t>(length));
}

Text Text::Sized(int32_t length) {
    Text text;
    if (length > MAX_TEXT_BYTES) FatalError(ERROR_TEXT_TOO_LONG);
    if (length <= 0) return text;
    text.data_ = TextStorageTake(static_cast<uint16_t>(length));
    text.length_ = static_cast<int16_t>(length);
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

Text operator+(const Text& head, const Text& tail) {
    Text joined = Text::Sized(static_cast<int32_t>(head.Length()) + tail.Length());
    if (head.Length() > 0) memcpy(joined.Bytes(), head.Bytes(), static_cast<size_t>(head.Length()));
    if (tail.Length() > 0) memcpy(joined.Bytes() + head.Length(), tail.Bytes(), static_cast<size_t>(tail.Length()));
    return joined;
}

Text operator+(const Text& head, char tail) {
    uint8_t byte = static_cast<uint8_t>(tail);
    return head + Text(&byte, 1);
}

int16_t CompareTexts(const Text& a, const Text& b) {
    int16_t shorter = a.Length() < b.Length() ? a.Length() : b.Length();
    for (int16_t i = 0; i < shorter; ++i) {
        if (a.At(i) != b.At(i)) return a.At(i) < b.At(i) ? -1 : 1;
    }
    if (a.Length() == b.Length()) return 0;
    return a.Length() < b.Length() ? -1 : 1;
}
