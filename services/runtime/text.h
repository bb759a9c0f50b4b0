// Texts: byte strings of up to 32750 bytes in code page 437, kept in the
// program's own text storage (there is no other heap). A Text is a value:
// copying it copies its bytes. Comparison is byte by byte, unsigned, a proper
// prefix being the smaller.
#pragma once

#include <stdint.h>

constexpr int32_t MAX_TEXT_BYTES = 32750;
// The whole text storage. Two saved screens (8000 bytes) live in it for the
// whole run; everything else is short-lived.
constexpr uint16_t TEXT_STORAGE_BYTES = 20480;

class Text {
public:
    Text() = default;
    Text(const char* ascii);  // NUL-terminated
    Text(const uint8_t* bytes, int32_t length);
    Text(const Text& other);
    Text(Text&& other) noexcept;
    Text& operator=(const Text& other);
    Text& operator=(Text&& other) noexcept;
    ~Text();

    // A text of `length` bytes whose contents the caller fills through Bytes().
    static Text Sized(int32_t length);

    int16_t Length() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }
    const uint8_t* Bytes() const { return data_; }
    uint8_t* Bytes() { return data_; }
    uint8_t At(int16_t index) const { return data_[index]; }  // 0-based, unchecked

    Text& operator+=(const Text& tail);
    Text& operator+=(char c);

private:
    // Room for `length` bytes from the storage, none for 0 or less.
    void Take(int32_t length);

    uint8_t* data_ = nullptr;
    int16_t length_ = 0;
};

Text operator+(const Text& head, const Text& tail);
Text operator+(const Text& head, char tail);

// Negative, zero or positive as a sorts before, with or after b.
int16_t CompareTexts(const Text& a, const Text& b);
inline bool operator==(const Text& a, const Text& b) { return CompareTexts(a, b) == 0; }
inline bool operator!=(const Text& a, const Text& b) { return CompareTexts(a, b) != 0; }
inline bool operator<(const Text& a, const Text& b) { return CompareTexts(a, b) < 0; }

// The text storage: first fit over one arena. Each block starts with its size
// in bytes (header included), even and >= 4; a free block keeps the offset of
// the next free block after its size.
struct TextStorage {
    static constexpr uint16_t NO_BLOCK = 0xFFFF;
    uint8_t* arena = nullptr;  // TEXT_STORAGE_BYTES, at an even address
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
};

// Texts take their bytes from the program's own storage, or from one a test
// puts in its place (nullptr: the program's again). Every text of a storage
// must be gone before another is put in its place.
void UseTextStorage(TextStorage* storage);

// The current storage. Exhaustion is a fatal run-time error.
uint8_t* TextStorageTake(uint16_t bytes);
void TextStorageGive(uint8_t* block);
// Bytes not in use, for tests and the memory benchmark.
uint16_t TextStorageFreeBytes();
