#include "platform/ImageBlockCache.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/RecordingDevice.h"

namespace salvor {
namespace {

using test::RecordingDevice;
using test::stamp;

constexpr int64_t BLOCK = ImageBlockCache::BLOCK_BYTES;

TEST(ImageBlockCache, SingleSectorsOfABlockCostOneRead) {
    RecordingDevice device(3 * BLOCK, true);
    ImageBlockCache cache(device, 3 * BLOCK);
    std::vector<uint8_t> sector(512);
    for (int64_t s = 0; s < BLOCK / 512 + 1; ++s) {
        ASSERT_TRUE(cache.read(s * 512, sector));
        ASSERT_EQ(stamp(sector.data()), s);
    }
    ASSERT_EQ(device.reads.size(), 2u);
    EXPECT_EQ(device.reads[0].length, size_t(BLOCK));
    EXPECT_EQ(device.reads[1].offset, BLOCK) << "blocks are aligned";
}

TEST(ImageBlockCache, ReadAcrossBlocksAndTheShortLastBlock) {
    int64_t diskBytes = BLOCK + 8 * 512;
    RecordingDevice device(diskBytes + 100, true);  // a trailing piece that is not part of the disk
    ImageBlockCache cache(device, diskBytes);
    std::vector<uint8_t> run(16 * 512);
    ASSERT_TRUE(cache.read(BLOCK - 8 * 512, run));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(stamp(&run[size_t(i) * 512]), BLOCK / 512 - 8 + i);
    EXPECT_EQ(device.reads.back().length, 8u * 512) << "the last block ends with the disk";
    EXPECT_FALSE(cache.read(diskBytes, std::span<uint8_t>(run).first(512))) << "past the disk";
}

TEST(ImageBlockCache, FailedBlockGivesEachSectorItsOwnResult) {
    RecordingDevice device(2 * BLOCK, true);
    device.badSectors = {5};
    ImageBlockCache cache(device, 2 * BLOCK);
    std::vector<uint8_t> sector(512);
    for (int64_t s = 0; s < 8; ++s) {
        EXPECT_EQ(cache.read(s * 512, sector), s != 5) << "sector " << s;
        if (s != 5) {
            EXPECT_EQ(stamp(sector.data()), s);
        }
    }
    std::vector<uint8_t> run(4 * 512);
    EXPECT_FALSE(cache.read(3 * 512, run)) << "a run holding the bad sector fails";
    EXPECT_TRUE(cache.read(BLOCK, sector)) << "the next block reads whole";
    EXPECT_EQ(device.reads.back().length, size_t(BLOCK));
}

TEST(ImageBlockCache, KeepsTheMostRecentlyUsedBlocks) {
    RecordingDevice device(8 * BLOCK, true);
    ImageBlockCache cache(device, 8 * BLOCK);
    std::vector<uint8_t> sector(512);
    for (int64_t b = 0; b < ImageBlockCache::BLOCK_COUNT; ++b) cache.read(b * BLOCK, sector);
    cache.read(0, sector);          // block 0 becomes the most recent
    cache.read(6 * BLOCK, sector);  // evicts block 1
    size_t before = device.reads.size();
    cache.read(512, sector);
    EXPECT_EQ(device.reads.size(), before) << "block 0 is still held";
    cache.read(BLOCK, sector);
    EXPECT_EQ(device.reads.size(), before + 1) << "block 1 was evicted";
}

TEST(ImageBlockCache, LongRunGoesStraightToTheDevice) {
    RecordingDevice device(4 * BLOCK, true);
    ImageBlockCache cache(device, 4 * BLOCK);
    std::vector<uint8_t> run(size_t(ImageBlockCache::DIRECT_READ_BYTES) + 3 * 512);
    ASSERT_TRUE(cache.read(BLOCK - 512, run));
    ASSERT_EQ(device.reads.size(), 1u);
    EXPECT_EQ(device.reads[0].offset, BLOCK - 512) << "not aligned to a block";
    EXPECT_EQ(device.reads[0].length, run.size());
    for (size_t s = 0; s < run.size() / 512; ++s) EXPECT_EQ(stamp(&run[s * 512]), BLOCK / 512 - 1 + int64_t(s));
}

TEST(ImageBlockCache, LongRunWithABadSectorFailsAndEachSectorKeepsItsOwnResult) {
    RecordingDevice device(4 * BLOCK, true);
    device.badSectors = {BLOCK / 512 + 7};
    ImageBlockCache cache(device, 4 * BLOCK);
    std::vector<uint8_t> run(static_cast<size_t>(BLOCK));
    EXPECT_FALSE(cache.read(BLOCK, run));
    std::vector<uint8_t> sector(512);
    for (int64_t s = BLOCK / 512; s < BLOCK / 512 + 10; ++s) {
        EXPECT_EQ(cache.read(s * 512, sector), s != BLOCK / 512 + 7) << "sector " << s;
    }
    EXPECT_TRUE(cache.read(2 * BLOCK, run)) << "the next run reads whole";
}

}  // namespace
}  // namespace salvor
