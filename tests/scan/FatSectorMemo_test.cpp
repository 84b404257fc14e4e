#include "scan/FatSectorMemo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace salvor {
namespace {

/// A sector whose bytes tell its number.
std::array<uint8_t, SECTOR_SIZE> sectorBytes(int32_t sector) {
    std::array<uint8_t, SECTOR_SIZE> bytes{};
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) std::memcpy(&bytes[i], &sector, 4);
    bytes[SECTOR_SIZE - 1] = uint8_t(sector * 7);
    return bytes;
}

bool holds(FatSectorMemo& memo, int32_t sector) {
    const uint8_t* kept = memo.find(sector);
    const auto expected = sectorBytes(sector);
    return kept != nullptr && std::memcmp(kept, expected.data(), SECTOR_SIZE) == 0;
}

// A fragmented chain jumps all over the FAT: a FAT of 32 MiB (8 million
// clusters of FAT32), wherever it starts, is kept whole, whatever the order
// of the look-ups.
TEST(FatSectorMemo, KeepsAWholeFatOf32MiB) {
    for (const int32_t fatStart : {32, 12345}) {
        FatSectorMemo memo;
        const int32_t sectors = 65536;
        for (int32_t k = 0; k < sectors; ++k) {
            const int32_t sector = fatStart + (k * 7919) % sectors;  // 7919 is prime: every sector once
            ASSERT_NE(memo.keep(sector, sectorBytes(sector)), nullptr);
        }
        for (int32_t k = 0; k < sectors; ++k) ASSERT_TRUE(holds(memo, fatStart + k)) << fatStart + k;
        EXPECT_EQ(memo.find(fatStart + sectors), nullptr);
        EXPECT_EQ(memo.find(fatStart - 1), nullptr);
    }
}

TEST(FatSectorMemo, AThirdSectorOfASetTakesTheWayUsedLeastRecently) {
    FatSectorMemo memo;
    const int32_t a = 5, b = 5 + FatSectorMemo::SETS, c = 5 + 2 * FatSectorMemo::SETS;
    memo.keep(a, sectorBytes(a));
    memo.keep(b, sectorBytes(b));
    ASSERT_TRUE(holds(memo, a));  // a is now the one used last
    memo.keep(c, sectorBytes(c));
    EXPECT_TRUE(holds(memo, a));
    EXPECT_TRUE(holds(memo, c));
    EXPECT_EQ(memo.find(b), nullptr);
    // Kept again, a sector replaces its own bytes in its own way.
    auto changed = sectorBytes(a);
    changed[0] ^= 0xFF;
    memo.keep(a, changed);
    ASSERT_NE(memo.find(a), nullptr);
    EXPECT_EQ(memo.find(a)[0], changed[0]);
    EXPECT_TRUE(holds(memo, c));
}

TEST(FatSectorMemo, NegativeSectorsAreNeverKept) {
    FatSectorMemo memo;
    EXPECT_EQ(memo.find(3), nullptr) << "nothing before the first keep";
    EXPECT_EQ(memo.keep(-3, sectorBytes(-3)), nullptr);
    EXPECT_EQ(memo.find(-3), nullptr);
}

}  // namespace
}  // namespace salvor
