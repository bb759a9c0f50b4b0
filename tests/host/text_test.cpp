// The text storage's allocator: first fit, every byte back after any order of
// release, the whole storage in one piece again, and Error 14 when no free
// block is large enough, however many bytes are free in all.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <vector>

#include "services/runtime/fatal_error.h"
#include "services/runtime/text.h"
#include "tests/host/test_support.h"

namespace {

using test_support::CaseName;
using test_support::EndsWithError;

// What a take of `bytes` uses: a size word before the bytes, rounded up to
// an even count, four at least.
uint16_t BlockBytes(uint16_t bytes) {
    uint16_t block = static_cast<uint16_t>((bytes + 3) & ~1u);
    return block < 4 ? 4 : block;
}

// Every test runs on a storage of its own, built fresh, so that the exact
// layouts below hold whatever texts the program's own storage still keeps
// from earlier tests; its texts are all gone before the program's storage
// comes back.
class TextStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        arena_.assign(TEXT_STORAGE_BYTES, 0xAA);
        storage_.arena = arena_.data();
        UseTextStorage(&storage_);
        ASSERT_EQ(TextStorageFreeBytes(), TEXT_STORAGE_BYTES);
    }
    void TearDown() override { UseTextStorage(nullptr); }

private:
    std::vector<uint8_t> arena_;
    TextStorage storage_;
};

// ---------------------------------------------------------------------------
// Release in any order

struct ReleaseCase {
    const char* name;
    std::vector<int> order;  // indexes into RELEASE_SIZES, each once
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

const uint16_t RELEASE_SIZES[] = {1, 2, 3, 7, 12, 100, 255, 31, 64, 9};

const ReleaseCase RELEASE_CASES[] = {
    {"NewestFirst", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    {"OldestFirst", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"EverySecondThenTheRest", {0, 2, 4, 6, 8, 1, 3, 5, 7, 9}},
    {"EverySecondFromTheTopThenTheRest", {9, 7, 5, 3, 1, 8, 6, 4, 2, 0}},
    {"FromTheMiddleOutwards", {5, 4, 6, 3, 7, 2, 8, 1, 9, 0}},
    {"FromBothEndsInwards", {0, 9, 1, 8, 2, 7, 3, 6, 4, 5}},
    {"Mixed", {3, 7, 0, 9, 5, 1, 8, 2, 6, 4}},
};

class ReleaseTest : public TextStorageTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseTest, EveryByteComesBackInOnePiece) {
    const ReleaseCase& c = GetParam();
    std::vector<uint8_t*> blocks;
    uint16_t used = 0;
    for (uint16_t bytes : RELEASE_SIZES) {
        blocks.push_back(TextStorageTake(bytes));
        used = static_cast<uint16_t>(used + BlockBytes(bytes));
    }
    // Taken one after another from an empty storage, the blocks lie side by side.
    for (size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i] - blocks[i - 1], BlockBytes(RELEASE_SIZES[i - 1])) << i;
    }
    EXPECT_EQ(TextStorageFreeBytes(), TEXT_STORAGE_BYTES - used);

    uint16_t given = 0;
    for (int index : c.order) {
        TextStorageGive(blocks[static_cast<size_t>(index)]);
        given = static_cast<uint16_t>(given + BlockBytes(RELEASE_SIZES[index]));
        EXPECT_EQ(TextStorageFreeBytes(), TEXT_STORAGE_BYTES - used + given) << "after block " << index;
    }
    // One block of the whole storage fits again, where the first block was.
    uint8_t* whole = TextStorageTake(TEXT_STORAGE_BYTES - 2);
    EXPECT_EQ(whole, blocks[0]);
    EXPECT_EQ(TextStorageFreeBytes(), 0);
    TextStorageGive(whole);
    EXPECT_EQ(TextStorageFreeBytes(), TEXT_STORAGE_BYTES);
}

INSTANTIATE_TEST_SUITE_P(Orders, ReleaseTest, ::testing::ValuesIn(RELEASE_CASES), CaseName());

// ---------------------------------------------------------------------------
// Where a take goes

// Blocks A to E of 20 bytes each (22 with their size word) are taken, some
// given back, then one more take: first fit puts it in the lowest free block
// that is large enough, which may be a hole or the space above them all.
struct PlacementCase {
    const char* name;
    std::vector<int> given;  // of A..E as 0..4
    uint16_t bytes;          // the take that follows
    int expectedAt;          // where it starts, in blocks from A (5: above E)
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

constexpr uint16_t PLACEMENT_BYTES = 20;
constexpr uint16_t PLACEMENT_BLOCK_BYTES = 22;

const PlacementCase PLACEMENT_CASES[] = {
    {"IntoTheOnlyHole", {1}, 20, 1},
    {"IntoTheLowestHole", {3, 1}, 10, 1},
    {"PastAHoleTooSmall", {1}, 21, 5},
    {"IntoTwoHolesJoined", {1, 2}, 42, 1},
    {"IntoThreeHolesJoinedInEitherOrder", {3, 1, 2}, 64, 1},
    {"PastTwoHolesApart", {1, 3}, 42, 5},
    {"BelowTheTopOnceTheTopBlockIsGiven", {4}, 20, 4},
    {"IntoAHoleJoinedWithTheSpaceAbove", {3, 4}, 100, 3},
    {"IntoTheFirstBlocksPlace", {0}, 18, 0},
};

class PlacementTest : public TextStorageTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, TakesTheLowestBlockThatFits) {
    const PlacementCase& c = GetParam();
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(TextStorageTake(PLACEMENT_BYTES));
    std::vector<bool> held(5, true);
    for (int i : c.given) {
        TextStorageGive(blocks[static_cast<size_t>(i)]);
        held[static_cast<size_t>(i)] = false;
    }
    uint8_t* taken = TextStorageTake(c.bytes);
    EXPECT_EQ(taken - blocks[0], c.expectedAt * PLACEMENT_BLOCK_BYTES);

    TextStorageGive(taken);
    for (int i = 0; i < 5; ++i) {
        if (held[static_cast<size_t>(i)]) TextStorageGive(blocks[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(TextStorageFreeBytes(), TEXT_STORAGE_BYTES);
}

INSTANTIATE_TEST_SUITE_P(Holes, PlacementTest, ::testing::ValuesIn(PLACEMENT_CASES), CaseName());

// A rest too small to be a block of its own stays with the block taken.
TEST_F(TextStorageTest, ARestUnderEightBytesStaysWithTheBlock) {
    uint8_t* low = TextStorageTake(20);   // 22 bytes
    uint8_t* high = TextStorageTake(20);
    TextStorageGive(low);
    uint8_t* first = TextStorageTake(16);  // 18 of the 22: the 4 left over go with it
    EXPECT_EQ(first, low);
    EXPECT_EQ(TextStorageFreeBytes(), TEXT_STORAGE_BYTES - 2 * 22);
    uint8_t* second = TextStorageTake(1);
    EXPECT_GT(second, high);
    TextStorageGive(first);
    TextStorageGive(second);
    TextStorageGive(high);
    EXPECT_EQ(TextStorageFreeBytes(), TEXT_STORAGE_BYTES);
}

// ---------------------------------------------------------------------------
// Exhaustion

enum class Holes { NONE, EVERY_SECOND, TWO_NEIGHBOURS };

struct ExhaustionCase {
    const char* name;
    int32_t heldBytes;  // texts of this length fill the storage (0: none) ...
    Holes holes;        // ... and some are given back
    int32_t takenBytes; // then a text of this length
    bool fits;
};

void PrintTo(const ExhaustionCase& c, std::ostream* os) { *os << c.name; }

const ExhaustionCase EXHAUSTION_CASES[] = {
    {"TheWholeStorageFits", 0, Holes::NONE, TEXT_STORAGE_BYTES - 2, true},
    {"OneByteMoreDoesNot", 0, Holes::NONE, TEXT_STORAGE_BYTES - 1, false},
    {"AFullStorageTakesNothing", 98, Holes::NONE, 98, false},
    {"AHoleOfExactlyTheSizeFits", 98, Holes::EVERY_SECOND, 98, true},
    {"ScatteredHolesAreNotOneBlock", 98, Holes::EVERY_SECOND, 99, false},
    {"TwoNeighbouringHolesAreOne", 98, Holes::TWO_NEIGHBOURS, 198, true},
};

class ExhaustionTest : public TextStorageTest, public ::testing::WithParamInterface<ExhaustionCase> {};

TEST_P(ExhaustionTest, EndsWithError14WhenNoFreeBlockIsLargeEnough) {
    const ExhaustionCase& c = GetParam();
    bool taken = false;
    auto fillAndTake = [&] {
        std::vector<Text> held;
        if (c.heldBytes > 0) {
            held.reserve(TEXT_STORAGE_BYTES / (c.heldBytes + 2));
            while (TextStorageFreeBytes() >= c.heldBytes + 2) held.push_back(Text::Sized(c.heldBytes));
        }
        if (c.holes == Holes::EVERY_SECOND) {
            for (size_t i = 0; i < held.size(); i += 2) held[i] = Text();
        } else if (c.holes == Holes::TWO_NEIGHBOURS) {
            held[held.size() / 2] = Text();
            held[held.size() / 2 + 1] = Text();
        }
        Text last = Text::Sized(c.takenBytes);
        taken = true;
    };
    if (c.fits) {
        fillAndTake();
        EXPECT_TRUE(taken);
    } else {
        EXPECT_TRUE(EndsWithError(ERROR_OUT_OF_TEXT_STORAGE, fillAndTake));
        EXPECT_FALSE(taken);
    }
    EXPECT_EQ(TextStorageFreeBytes(), TEXT_STORAGE_BYTES);
}

INSTANTIATE_TEST_SUITE_P(Fills, ExhaustionTest, ::testing::ValuesIn(EXHAUSTION_CASES), CaseName());

}  // namespace
