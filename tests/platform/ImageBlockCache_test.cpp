#include "platform/ImageBlockCache.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/RecordingDevice.h"

namespace salvor {
namespace {

using test::RecordingDevice;
using test::stamp;

constexpr int64_t BLOCK = ImageBlockCache::BLOCK_BYTES;

TEST(ImageBlockCache, TheScanStreamCostsOneReadPerBlock) {
    RecordingDevice device(3 * BLOCK, true);
    ImageBlockCache cache(device, 3 * BLOCK);
    std::vector<uint8_t> sector(512);
    // Cluster heads 4 KB apart, as a scan of 4 KB clusters reads them.
    for (int64_t s = 0; s < BLOCK / 512 + 8; s += 8) {
        ASSERT_TRUE(cache.read(s * 512, sector));
        ASSERT_EQ(stamp(sector.data()), s);
    }
    ASSERT_EQ(device.reads.size(), 3u);
    EXPECT_EQ(device.reads[0].length, 512u) << "the first head alone starts no stream";
    EXPECT_EQ(device.reads[1].length, size_t(BLOCK));
    EXPECT_EQ(device.reads[1].offset, 0);
    EXPECT_EQ(device.reads[2].offset, BLOCK) << "blocks are aligned";
    EXPECT_EQ(cache.bytesRead(), 512 + 2 * BLOCK);
}

TEST(ImageBlockCache, HeadsFarApartAreReadAlone) {
    RecordingDevice device(8 * BLOCK, true);
    ImageBlockCache cache(device, 8 * BLOCK);
    std::vector<uint8_t> sector(512);
    const int64_t stride = ImageBlockCache::STREAM_STRIDE_BYTES;  // 32 KB clusters are twice this apart
    for (int64_t at = 0; at < 8 * BLOCK; at += 2 * stride) {
        ASSERT_TRUE(cache.read(at, sector));
        EXPECT_EQ(stamp(sector.data()), at / 512);
    }
    for (const auto& read : device.reads) EXPECT_EQ(read.length, 512u);
    EXPECT_EQ(cache.bytesRead(), int64_t(device.reads.size()) * 512);
}

TEST(ImageBlockCache, DirectoryAwayFromTheScanIsReadAsAskedAndKept) {
    RecordingDevice device(64 * BLOCK, true);
    ImageBlockCache cache(device, 64 * BLOCK);
    std::vector<uint8_t> sector(512), chunk(32 * 512);
    cache.read(0, sector);
    cache.read(4096, sector);  // the stream is at block 0
    size_t before = device.reads.size();
    ASSERT_TRUE(cache.read(40 * BLOCK + 8 * 512, chunk));
    ASSERT_EQ(device.reads.size(), before + 1);
    EXPECT_EQ(device.reads.back().length, chunk.size()) << "not a whole block";
    for (int i = 0; i < 32; ++i) EXPECT_EQ(stamp(&chunk[size_t(i) * 512]), 40 * BLOCK / 512 + 8 + i);
    ASSERT_TRUE(cache.read(40 * BLOCK + 8 * 512, chunk));
    ASSERT_TRUE(cache.read(40 * BLOCK + 8 * 512, sector));
    EXPECT_EQ(device.reads.size(), before + 1) << "read again from the kept piece";
    EXPECT_EQ(stamp(sector.data()), 40 * BLOCK / 512 + 8);
}

TEST(ImageBlockCache, DirectoryAtTheScanJoinsItsBlocks) {
    RecordingDevice device(4 * BLOCK, true);
    ImageBlockCache cache(device, 4 * BLOCK);
    std::vector<uint8_t> sector(512), chunk(32 * 512);
    cache.read(BLOCK - 16 * 512, sector);
    cache.read(BLOCK - 8 * 512, sector);  // block 0 read whole
    ASSERT_TRUE(cache.read(BLOCK - 8 * 512, chunk));  // runs into block 1
    EXPECT_EQ(device.reads.back().offset, BLOCK);
    EXPECT_EQ(device.reads.back().length, size_t(BLOCK)) << "the scan's next block, read whole";
    size_t before = device.reads.size();
    cache.read(BLOCK + 8 * 512, sector);
    EXPECT_EQ(device.reads.size(), before);
}

TEST(ImageBlockCache, FatBlocksStayUpToTheirBudget) {
    const int64_t blocks = ImageBlockCache::TABLE_BLOCK_COUNT + 2;
    RecordingDevice device(blocks * BLOCK, true);
    ImageBlockCache cache(device, blocks * BLOCK);
    std::vector<uint8_t> run(8 * 512);
    for (int64_t b = 0; b < ImageBlockCache::TABLE_BLOCK_COUNT; ++b) {
        ASSERT_TRUE(cache.read(b * BLOCK + 512, run, DiskArea::table));
    }
    // Data reads in between take nothing from the FAT's blocks.
    std::vector<uint8_t> sector(512);
    for (int64_t s = 0; s < 64; ++s) cache.read(s * 4096, sector);
    const int64_t before = cache.bytesRead();
    for (int64_t b = ImageBlockCache::TABLE_BLOCK_COUNT - 1; b >= 0; --b) {
        ASSERT_TRUE(cache.read(b * BLOCK + 1024, run, DiskArea::table));
        ASSERT_EQ(stamp(run.data()), b * BLOCK / 512 + 2);
    }
    EXPECT_EQ(cache.bytesRead(), before) << "every FAT block was kept";
    // One block over the budget lets the least recently used go: block 511,
    // unused the longest now, is read again.
    cache.read(ImageBlockCache::TABLE_BLOCK_COUNT * BLOCK, run, DiskArea::table);
    cache.read((ImageBlockCache::TABLE_BLOCK_COUNT - 1) * BLOCK, run, DiskArea::table);
    EXPECT_EQ(cache.bytesRead(), before + 2 * BLOCK);
}

TEST(ImageBlockCache, ReadAcrossBlocksAndTheShortLastBlock) {
    int64_t diskBytes = BLOCK + 8 * 512;
    RecordingDevice device(diskBytes + 100, true);  // a trailing piece that is not part of the disk
    ImageBlockCache cache(device, diskBytes);
    std::vector<uint8_t> run(16 * 512);
    ASSERT_TRUE(cache.read(BLOCK - 8 * 512, run, DiskArea::table));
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
        EXPECT_EQ(cache.read(s * 512, sector, DiskArea::table), s != 5) << "sector " << s;
        if (s != 5) {
            EXPECT_EQ(stamp(sector.data()), s);
        }
    }
    std::vector<uint8_t> run(4 * 512);
    EXPECT_FALSE(cache.read(3 * 512, run, DiskArea::table)) << "a run holding the bad sector fails";
    EXPECT_TRUE(cache.read(BLOCK, sector, DiskArea::table)) << "the next block reads whole";
    EXPECT_EQ(device.reads.back().length, size_t(BLOCK));
}

TEST(ImageBlockCache, KeepsTheMostRecentlyUsedStreamBlocks) {
    RecordingDevice device(8 * BLOCK, true);
    ImageBlockCache cache(device, 8 * BLOCK);
    std::vector<uint8_t> sector(512);
    auto streamInto = [&](int64_t block) {
        cache.read(block * BLOCK, sector);
        cache.read(block * BLOCK + 4096, sector);
    };
    for (int64_t b = 0; b < ImageBlockCache::DATA_BLOCK_COUNT; ++b) streamInto(b);
    streamInto(0);  // block 0 becomes the most recent
    streamInto(6);  // evicts block 1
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
