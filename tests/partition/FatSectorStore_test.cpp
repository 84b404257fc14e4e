/*
 * Drives a store of FAT sectors through cover, keep, find and bytesHeld, using sectors whose bytes
 * are made from their own numbers. A FAT has to be declared with cover before keep accepts a
 * sector; find then returns the store's bytes or null. Sectors lie in pieces and pieces hang under
 * index blocks, so the numbers tried sit on both sides of those boundaries. The later tests check
 * what replaces kept bytes, what drops them, and how much memory the touched pieces and index
 * blocks may take.
 */
#include "partition/FatSectorStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace salvor {
namespace {

constexpr int64_t PIECE_BYTES = int64_t(FatSectorStore::PIECE_SECTORS) * SECTOR_SIZE;
constexpr int32_t INDEX_SECTORS = FatSectorStore::PIECE_SECTORS * FatSectorStore::PIECES_PER_INDEX;

/// A sector whose bytes tell its number.
std::array<uint8_t, SECTOR_SIZE> sectorBytes(int32_t sector) {
    std::array<uint8_t, SECTOR_SIZE> bytes{};
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) std::memcpy(&bytes[i], &sector, 4);
    bytes[SECTOR_SIZE - 1] = uint8_t(sector * 7);
    return bytes;
}

// False both for a sector that is absent and for one with the wrong bytes, so a false result alone
// does not tell which.
bool holds(const FatSectorStore& store, int32_t sector) {
    const uint8_t* kept = store.find(sector);
    const auto expected = sectorBytes(sector);
    return kept != nullptr && std::memcmp(kept, expected.data(), SECTOR_SIZE) == 0;
}

// Chains jump all over the FAT: whatever the order, every sector kept is
// found again with its own bytes, across pieces and index blocks, at both ends
// of the FAT, and nothing else is.
TEST(FatSectorStore, KeepsEverySectorOfTheFatInAnyOrder) {
    const int32_t fatStart = 12345;
    const int32_t sectors = 2 * INDEX_SECTORS + 77;  // a FAT of 128 MiB and a bit
    std::vector<int32_t> chosen = {0, 1, 127, 128, 129, INDEX_SECTORS - 1, INDEX_SECTORS, INDEX_SECTORS + 1,
                                   2 * INDEX_SECTORS, sectors - 2, sectors - 1};
    // The products grow to 999 × 7919 and wrap at the FAT's size, which spreads the picks over
    // both full index blocks and the short rest.
    for (int32_t k = 0; k < 1000; ++k) chosen.push_back(int32_t(int64_t(k) * 7919 % sectors));
    std::sort(chosen.begin(), chosen.end());
    // unique only removes neighbours that are equal, hence the sort first; k = 0, for one, repeats
    // the 0 listed by hand.
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    // The shuffle works on a copy because the binary_search below needs chosen to stay sorted.
    std::vector<int32_t> order = chosen;
    std::shuffle(order.begin(), order.end(), std::mt19937(34));

    FatSectorStore store;
    store.cover(fatStart, sectors);
    for (int32_t k : order) {
        // The array passed here is gone after this statement, so the later holds() calls succeed
        // only if the store has bytes of its own.
        const uint8_t* kept = store.keep(fatStart + k, sectorBytes(fatStart + k));
        ASSERT_NE(kept, nullptr) << k;
        EXPECT_EQ(kept, store.find(fatStart + k)) << k;
    }
    // A second pass once everything is kept, to catch a later keep that disturbed an earlier
    // sector.
    for (int32_t k : chosen) ASSERT_TRUE(holds(store, fatStart + k)) << k;
    for (int32_t k : {2, 126, INDEX_SECTORS - 2, sectors - 3}) {
        // Guards the test's own data: if the 7919 sequence hit one of these numbers, the null
        // expected next would be wrong.
        EXPECT_FALSE(std::binary_search(chosen.begin(), chosen.end(), k));
        EXPECT_EQ(store.find(fatStart + k), nullptr) << k << ": in a piece held, never kept";
    }
    // Needs the sixth piece to stay free of chosen numbers, so a change to the sequence above must
    // respect that.
    EXPECT_EQ(store.find(fatStart + 5 * FatSectorStore::PIECE_SECTORS + 3), nullptr) << "a piece not held";
}

TEST(FatSectorStore, SectorsOutsideTheFatAreNeverKept) {
    FatSectorStore store;
    const auto bytes = sectorBytes(1);
    EXPECT_EQ(store.find(0), nullptr) << "nothing before a FAT is covered";
    EXPECT_EQ(store.keep(0, bytes), nullptr);
    store.cover(100, 10);
    // The FAT covers 100 to 109, so 99 and 110 are the nearest misses. INT32_MIN − 100 does not
    // fit in 32 bits, which makes it a probe for the range check's arithmetic.
    for (int32_t sector : {99, 110, -5, 0, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(store.keep(sector, bytes), nullptr) << sector;
        EXPECT_EQ(store.find(sector), nullptr) << sector;
    }
    // Refused sectors must not allocate: after six failed keeps only the pointer made by cover is
    // counted.
    EXPECT_EQ(store.bytesHeld(), int64_t(sizeof(void*))) << "the index of one block, no piece";
    ASSERT_NE(store.keep(109, sectorBytes(109)), nullptr);
    EXPECT_TRUE(holds(store, 109));
}

TEST(FatSectorStore, KeptAgainASectorTakesTheNewBytes) {
    FatSectorStore store;
    store.cover(32, 1000);
    store.keep(40, sectorBytes(40));
    auto changed = sectorBytes(40);
    // Flipping every bit of one byte ensures the new contents differ from the old.
    changed[0] ^= 0xFF;
    const uint8_t* kept = store.keep(40, changed);
    EXPECT_EQ(kept, store.find(40));
    EXPECT_EQ(std::memcmp(kept, changed.data(), SECTOR_SIZE), 0);
    EXPECT_FALSE(holds(store, 41)) << "never kept, in the same piece";
}

TEST(FatSectorStore, AnotherFatDropsWhatWasKept) {
    FatSectorStore store;
    store.cover(32, 1000);
    store.keep(40, sectorBytes(40));
    store.cover(32, 1000);
    EXPECT_TRUE(holds(store, 40)) << "the same FAT again keeps its sectors";
    EXPECT_TRUE(store.covers(32, 1000));
    // Same start, other size: that alone makes it another FAT.
    store.cover(32, 2000);
    EXPECT_FALSE(store.covers(32, 1000));
    EXPECT_EQ(store.find(40), nullptr);
    EXPECT_LT(store.bytesHeld(), PIECE_BYTES);
}

// Memory follows what is kept, not the FAT's size: a FAT size typed far past
// the disk costs the index of its blocks (8 bytes per 64 MiB of FAT), an index
// block (32 bytes per piece) under each sector kept, and the pieces of those.
TEST(FatSectorStore, MemoryIsThePiecesOfTheSectorsKept) {
    struct Case {
        const char* name;
        int32_t sectors;
        std::vector<int32_t> kept;
        int64_t pieces, indexBlocks;
    };
    // A const integer with a constant value can be read in the lambda below without a capture.
    const int32_t PIECE = FatSectorStore::PIECE_SECTORS;
    const Case cases[] = {
        {"nothing kept", 70000, {}, 0, 0},
        {"one sector", 70000, {5}, 1, 1},
        {"a whole piece", 70000, [] {
             std::vector<int32_t> all;
             for (int32_t k = 0; k < PIECE; ++k) all.push_back(k);
             return all;
         }(), 1, 1},
        {"both sides of a piece boundary", 70000, {PIECE - 1, PIECE}, 2, 1},
        {"both sides of an index boundary", 3 * INDEX_SECTORS, {INDEX_SECTORS - 1, INDEX_SECTORS}, 2, 2},
        {"a FAT size far past the disk", INT32_MAX - 100, {0, 1, 1000, INT32_MAX - 101}, 3, 2},
    };
    for (const Case& c : cases) {
        FatSectorStore store;
        store.cover(0, c.sectors);
        for (int32_t k : c.kept) ASSERT_NE(store.keep(k, sectorBytes(k)), nullptr) << c.name;
        // Rounded up to whole index blocks, in 64 bits because the largest FAT size plus
        // INDEX_SECTORS exceeds 32. That case gives 16384 blocks of 8-byte pointers, exactly the
        // 128 KiB allowed below.
        const int64_t top = (int64_t(c.sectors) + INDEX_SECTORS - 1) / INDEX_SECTORS * int64_t(sizeof(void*));
        const int64_t index = FatSectorStore::PIECES_PER_INDEX * 32;
        const int64_t bound = c.pieces * PIECE_BYTES + c.indexBlocks * index + top;
        EXPECT_LE(store.bytesHeld(), bound) << c.name;
        // The lower bound leaves out the top index, so the two bounds together pin the pieces and
        // index blocks.
        EXPECT_GE(store.bytesHeld(), c.pieces * PIECE_BYTES + c.indexBlocks * index) << c.name;
        EXPECT_LE(top, 128 * 1024) << c.name;
    }
}

}  // namespace
}  // namespace salvor
