/*
 * Checks a block of memory that is handed out in pieces and takes storage for a piece once bytes
 * other than zeros are moved into it. The first test follows bytesHeld() through fills, overwrites
 * and reads, so its steps build on one another. The second tries moves at and over both ends of a
 * small block.
 */
#include "platform/ExtendedMemory.h"

#include <gtest/gtest.h>

#include <vector>

namespace salvor {
namespace {

constexpr int64_t PIECE = ExtendedMemoryBlock::PIECE_BYTES;

TEST(ExtendedMemoryBlock, OnlyPiecesGivenMoreThanZerosTakeMemory) {
    ExtendedMemoryBlock block;
    ASSERT_TRUE(block.allocate(5 * PIECE + 100));
    EXPECT_TRUE(block.allocated());
    EXPECT_EQ(block.size(), 5 * PIECE + 100);
    EXPECT_EQ(block.bytesHeld(), 0);

    EXPECT_TRUE(block.moveIn(0, std::vector<uint8_t>(size_t(3 * PIECE), 0)));
    EXPECT_EQ(block.bytesHeld(), 0) << "zeros take nothing";

    // Across the border of pieces 1 and 2, and into the short last piece.
    const std::vector<uint8_t> bytes(600, 0x5A);
    // 300 bytes fall in piece 1 and 300 in piece 2, so both become held.
    EXPECT_TRUE(block.moveIn(2 * PIECE - 300, bytes));
    EXPECT_TRUE(block.moveIn(5 * PIECE, std::vector<uint8_t>(100, 0x77)));
    // Pieces 1, 2 and 5 are held; the last counts as a full PIECE though 100 bytes of it are in
    // use.
    EXPECT_EQ(block.bytesHeld(), 3 * PIECE);
    // Zeros into a piece held overwrite what it holds.
    EXPECT_TRUE(block.moveIn(2 * PIECE - 300, std::vector<uint8_t>(10, 0)));
    EXPECT_EQ(block.bytesHeld(), 3 * PIECE);

    // The 0xEE filling shows up any byte that moveOut leaves unwritten.
    std::vector<uint8_t> out(1000, 0xEE);
    ASSERT_TRUE(block.moveOut(2 * PIECE - 500, out));
    for (size_t k = 0; k < out.size(); ++k) {
        // Index 200 is offset 2 * PIECE - 300: ten zeros written later, then 0x5A up to index 799.
        const uint8_t want = k < 200 || k >= 800 ? 0 : k < 210 ? 0 : 0x5A;
        ASSERT_EQ(out[k], want) << k;
    }
    std::vector<uint8_t> last(100);
    ASSERT_TRUE(block.moveOut(5 * PIECE, last));
    EXPECT_EQ(last, std::vector<uint8_t>(100, 0x77));
    std::vector<uint8_t> untouched(512, 0xEE);
    ASSERT_TRUE(block.moveOut(4 * PIECE, untouched));
    EXPECT_EQ(untouched, std::vector<uint8_t>(512, 0)) << "never filled reads as zeros";

    block.free();
    EXPECT_FALSE(block.allocated());
    EXPECT_EQ(block.bytesHeld(), 0);
}

TEST(ExtendedMemoryBlock, MovesOutsideTheBlockFail) {
    ExtendedMemoryBlock block;
    ASSERT_TRUE(block.allocate(1024));
    std::vector<uint8_t> one(1, 1), sector(512, 1);
    struct Case {
        const char* name;
        int64_t offset;
        std::vector<uint8_t>* bytes;
        bool inside;
    };
    // A move fits when offset + length is at most 1024: 512 + 512 does, 513 + 512 = 1025 does not.
    const Case CASES[] = {
        {"the last byte", 1023, &one, true},
        {"the last sector", 512, &sector, true},
        {"past the end", 1024, &one, false},
        {"across the end", 513, &sector, false},
        {"before the start", -1, &one, false},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(block.moveIn(c.offset, *c.bytes), c.inside) << c.name;
        EXPECT_EQ(block.moveOut(c.offset, *c.bytes), c.inside) << c.name;
    }
    // A refused size also gives up the block held until then.
    EXPECT_FALSE(block.allocate(-1));
    EXPECT_FALSE(block.allocated());
}

}  // namespace
}  // namespace salvor
