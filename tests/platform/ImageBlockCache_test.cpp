#include "platform/ImageBlockCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "support/RecordingDevice.h"
#include "support/Slots.h"

namespace salvor {
namespace {

using test::RecordingDevice;
using test::SharedRecordingDevice;
using test::stamp;

constexpr int64_t BLOCK = ImageBlockCache::BLOCK_BYTES;

TEST(ImageBlockCache, TheScanStreamCostsOneReadPerBlock) {
    RecordingDevice device(3 * BLOCK, true);
    ImageBlockCache cache(device, 3 * BLOCK, 4);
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
    ImageBlockCache cache(device, 8 * BLOCK, 4);
    std::vector<uint8_t> sector(512);
    const int64_t stride = ImageBlockCache::STREAM_STRIDE_BYTES;  // the heads of 64 KB clusters
    for (int64_t at = 0; at < 8 * BLOCK; at += 2 * stride) {
        ASSERT_TRUE(cache.read(at, sector));
        EXPECT_EQ(stamp(sector.data()), at / 512);
    }
    for (const auto& read : device.reads) EXPECT_EQ(read.length, 512u);
    EXPECT_EQ(cache.bytesRead(), int64_t(device.reads.size()) * 512);
}

TEST(ImageBlockCache, DirectoryAwayFromTheScanIsReadAsAskedAndKept) {
    RecordingDevice device(64 * BLOCK, true);
    ImageBlockCache cache(device, 64 * BLOCK, 4);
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
    ImageBlockCache cache(device, 4 * BLOCK, 4);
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
    const int64_t FAT_BLOCK = ImageBlockCache::TABLE_BLOCK_BYTES, COUNT = ImageBlockCache::TABLE_BLOCK_COUNT;
    RecordingDevice device((COUNT + 2) * FAT_BLOCK + BLOCK, true);
    ImageBlockCache cache(device, device.size(), 4);
    std::vector<uint8_t> run(4 * 512);
    for (int64_t b = 0; b < COUNT; ++b) {
        ASSERT_TRUE(cache.read(b * FAT_BLOCK + 512, run, DiskArea::table));
    }
    EXPECT_EQ(cache.bytesRead(), COUNT * FAT_BLOCK) << "a FAT block at a time";
    // Data reads in between take nothing from the FAT's blocks.
    std::vector<uint8_t> sector(512);
    for (int64_t s = 0; s < 64; ++s) cache.read(s * 4096, sector);
    const int64_t before = cache.bytesRead();
    for (int64_t b = COUNT - 1; b >= 0; --b) {
        ASSERT_TRUE(cache.read(b * FAT_BLOCK + 1024, run, DiskArea::table));
        ASSERT_EQ(stamp(run.data()), b * FAT_BLOCK / 512 + 2);
    }
    EXPECT_EQ(cache.bytesRead(), before) << "every FAT block was kept";
    // Past the budget a FAT read is read as asked, as often as asked, and the
    // blocks held stay; a read partly held takes the held part from its block.
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(cache.read(COUNT * FAT_BLOCK, run, DiskArea::table));
        EXPECT_EQ(stamp(run.data()), COUNT * FAT_BLOCK / 512);
    }
    EXPECT_EQ(cache.bytesRead(), before + 2 * int64_t(run.size()));
    ASSERT_TRUE(cache.read(COUNT * FAT_BLOCK - 1024, run, DiskArea::table));
    EXPECT_EQ(stamp(run.data() + 1024), COUNT * FAT_BLOCK / 512);
    EXPECT_EQ(cache.bytesRead(), before + 3 * int64_t(run.size()) - 1024);
    for (int64_t b = 0; b < COUNT; b += COUNT / 4) cache.read(b * FAT_BLOCK, run, DiskArea::table);
    EXPECT_EQ(cache.bytesRead(), before + 3 * int64_t(run.size()) - 1024);
}

TEST(ImageBlockCache, ReadAcrossBlocksAndTheShortLastBlock) {
    int64_t diskBytes = BLOCK + 8 * 512;
    RecordingDevice device(diskBytes + 100, true);  // a trailing piece that is not part of the disk
    ImageBlockCache cache(device, diskBytes, 4);
    std::vector<uint8_t> run(16 * 512);
    ASSERT_TRUE(cache.read(BLOCK - 8 * 512, run, DiskArea::table));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(stamp(&run[size_t(i) * 512]), BLOCK / 512 - 8 + i);
    EXPECT_EQ(device.reads.back().length, 8u * 512) << "the last block ends with the disk";
    EXPECT_FALSE(cache.read(diskBytes, std::span<uint8_t>(run).first(512))) << "past the disk";
}

TEST(ImageBlockCache, FailedBlockGivesEachSectorItsOwnResult) {
    const int64_t near = GuardedDevice::NEAR_BYTES, table = ImageBlockCache::TABLE_BLOCK_BYTES;
    RecordingDevice device(near + 2 * BLOCK, true);
    device.badSectors = {5};
    ImageBlockCache cache(device, device.size(), 4);
    std::vector<uint8_t> sector(512);
    for (int64_t s = 0; s < 8; ++s) {
        EXPECT_EQ(cache.read(s * 512, sector, DiskArea::table), s != 5) << "sector " << s;
        if (s != 5) {
            EXPECT_EQ(stamp(sector.data()), s);
        }
    }
    std::vector<uint8_t> run(4 * 512);
    EXPECT_FALSE(cache.read(3 * 512, run, DiskArea::table)) << "a run holding the bad sector fails";
    EXPECT_TRUE(cache.read(table, sector, DiskArea::table));
    EXPECT_EQ(device.reads.back().length, 512u) << "the next block lies near the failed one: sector by sector";
    EXPECT_TRUE(cache.read(table + near, sector, DiskArea::table));
    EXPECT_EQ(device.reads.back().length, size_t(table)) << "a block 1 MiB past the failed one reads whole";
}

TEST(ImageBlockCache, KeepsTheMostRecentlyUsedStreamBlocks) {
    RecordingDevice device(8 * BLOCK, true);
    ImageBlockCache cache(device, 8 * BLOCK, 4);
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
    ImageBlockCache cache(device, 4 * BLOCK, 4);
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
    ImageBlockCache cache(device, 4 * BLOCK, 4);
    std::vector<uint8_t> run(static_cast<size_t>(BLOCK));
    EXPECT_FALSE(cache.read(BLOCK, run));
    std::vector<uint8_t> sector(512);
    for (int64_t s = BLOCK / 512; s < BLOCK / 512 + 10; ++s) {
        EXPECT_EQ(cache.read(s * 512, sector), s != BLOCK / 512 + 7) << "sector " << s;
    }
    EXPECT_TRUE(cache.read(2 * BLOCK, run)) << "the next run reads whole";
}

// The scan's stream of 4 KB heads once by copy and once in place, wholly or
// every other head: the device is asked for exactly the same reads, and the
// heads of one block point into that block's one storage.
TEST(ImageBlockCache, HeadsInPlaceCostTheReadsOfCopiedHeadsAndLieInTheirBlock) {
    struct Case {
        const char* name;
        int inPlaceEvery;  // every n-th head in place, the others by read()
    };
    for (const Case& c : {Case{"every head in place", 1}, Case{"every other head in place", 2}}) {
        RecordingDevice copied(3 * BLOCK, true), mixed(3 * BLOCK, true);
        ImageBlockCache byCopy(copied, 3 * BLOCK, 4), cache(mixed, 3 * BLOCK, 4);
        std::vector<uint8_t> expected(512), sector(512);
        const uint8_t* blockZero = nullptr;  // where sector 0 would lie in block 0's storage
        int n = 0;
        for (int64_t s = 0; s < BLOCK / 512 + 8; s += 8, ++n) {
            ASSERT_TRUE(byCopy.read(s * 512, expected)) << c.name;
            const uint8_t* head = sector.data();
            if (n % c.inPlaceEvery == 0) {
                head = cache.sectorsInPlace(s * 512, 1);
            } else if (!cache.read(s * 512, sector)) {
                head = nullptr;
            }
            ASSERT_NE(head, nullptr) << c.name << ", sector " << s;
            EXPECT_EQ(std::memcmp(head, expected.data(), 512), 0) << c.name << ", sector " << s;
            EXPECT_EQ(stamp(head), s) << c.name;
            // The first head is read alone; from the second on block 0 holds them.
            if (head == sector.data() || s == 0 || s >= BLOCK / 512) continue;
            if (blockZero == nullptr) blockZero = head - s * 512;
            EXPECT_EQ(head, blockZero + s * 512) << c.name << ", sector " << s << ": not in block 0's storage";
        }
        EXPECT_NE(blockZero, nullptr) << c.name;
        ASSERT_EQ(mixed.reads.size(), copied.reads.size()) << c.name;
        for (size_t i = 0; i < copied.reads.size(); ++i) {
            EXPECT_EQ(mixed.reads[i].offset, copied.reads[i].offset) << c.name << ", read " << i;
            EXPECT_EQ(mixed.reads[i].length, copied.reads[i].length) << c.name << ", read " << i;
        }
        EXPECT_EQ(cache.bytesRead(), byCopy.bytesRead()) << c.name;
    }
}

/// Reads the heads at offsets first, first + stride, … (count of them) one by
/// one in place, or, with runs, takes each head from a run the cache holds
/// where it has one and settles the run before the next read, as the scan
/// does; the stamps of the heads in order (-1 for a head not had).
std::vector<int64_t> readHeads(ImageBlockCache& cache, int64_t first, int64_t stride, int count, bool runs) {
    std::vector<int64_t> stamps;
    HeldStride run;
    int64_t runStart = 0;
    int taken = 0;
    auto settle = [&] {
        if (taken > 0) cache.takeStride(runStart, stride, taken);
        run = {};
        taken = 0;
    };
    for (int k = 0; k < count; ++k) {
        const int64_t at = first + k * stride;
        const uint8_t* head = nullptr;
        if (runs && taken > 0 && taken < run.count) {
            head = run.first + taken++ * stride;
        } else if (runs) {
            settle();
            run = cache.heldStride(at, stride, count - k);
            if (run.count > 0) {
                runStart = at;
                taken = 1;
                head = run.first;
            }
        }
        if (head == nullptr) head = cache.sectorsInPlace(at, 1);
        stamps.push_back(head != nullptr ? stamp(head) : -1);
    }
    settle();
    return stamps;
}

// Heads taken from a run in the block that holds them leave the cache as
// their one-sector reads would: the same bytes, and the same reads after
// them, whatever the stride, the blocks' edges and the reads that follow.
TEST(ImageBlockCache, HeadsTakenAsARunLeaveTheCacheAsTheirReadsWould) {
    struct Case {
        const char* name;
        int64_t first, stride;
        int count;
    };
    const Case cases[] = {
        {"512-byte clusters over three blocks", 0, 512, int(3 * BLOCK / 512)},
        {"4 KB clusters off the blocks' grid", 3 * 512, 4096, int(3 * BLOCK / 4096) - 1},
        {"32 KB clusters", 512, 32 * 1024, 6},
        {"a lone head", 7 * 512, 4096, 1},
    };
    for (const Case& c : cases) {
        RecordingDevice oneByOne(8 * BLOCK, true), asRuns(8 * BLOCK, true);
        ImageBlockCache singles(oneByOne, 8 * BLOCK, 1), runs(asRuns, 8 * BLOCK, 1);
        EXPECT_EQ(readHeads(runs, c.first, c.stride, c.count, true), readHeads(singles, c.first, c.stride, c.count, false))
            << c.name;
        // What follows depends on where the stream stands: a sector just
        // short of the stream's reach from the last head (it joins the stream
        // only if the last head counts as read), more heads at the same
        // stride, a head far on, and heads at a wider stride.
        const int64_t last = c.first + (c.count - 1) * c.stride;
        const int64_t next = last + c.stride;
        for (ImageBlockCache* cache : {&singles, &runs}) {
            readHeads(*cache, last + ImageBlockCache::STREAM_STRIDE_BYTES - 1024, 512, 1, false);
            readHeads(*cache, next, c.stride, 20, false);
            readHeads(*cache, 6 * BLOCK + 512, 512, 1, false);
            readHeads(*cache, 4 * BLOCK, 64 * 1024, 3, false);
        }
        ASSERT_EQ(asRuns.reads.size(), oneByOne.reads.size()) << c.name;
        for (size_t i = 0; i < oneByOne.reads.size(); ++i) {
            EXPECT_EQ(asRuns.reads[i].offset, oneByOne.reads[i].offset) << c.name << ", read " << i;
            EXPECT_EQ(asRuns.reads[i].length, oneByOne.reads[i].length) << c.name << ", read " << i;
        }
    }
}

// A run is had only from a data block read whole, the one a read would use.
TEST(ImageBlockCache, NoRunFromAFailedBlockAPieceOrPastTheDisk) {
    // Blocks within 1 MiB of a failure are read sector by sector: block 20 lies beyond.
    constexpr int64_t FAR = 20 * BLOCK;
    RecordingDevice device(FAR + 8 * BLOCK, true);
    device.badSectors = {20};
    ImageBlockCache cache(device, FAR + 8 * BLOCK, 1);
    readHeads(cache, 0, 4096, 3, false);  // the stream reads block 0 whole, which fails
    EXPECT_EQ(cache.heldStride(8 * 512, 4096, 4).count, 0) << "block 0 failed";
    readHeads(cache, FAR - 4096, 4096, 2, false);
    EXPECT_EQ(cache.heldStride(FAR + 16 * 512, 4096, 64).count, 14) << "to the end of the block";
    EXPECT_EQ(cache.heldStride(FAR + 16 * 512, 4096, 3).count, 3) << "no more than asked";
    EXPECT_EQ(cache.heldStride(FAR + 100, 4096, 1).count, 0) << "not a sector's start";
    std::vector<uint8_t> chunk(8 * 512);
    ASSERT_TRUE(cache.read(FAR + 5 * BLOCK + 64 * 512, chunk));  // away from the stream: a piece
    EXPECT_EQ(cache.heldStride(FAR + 5 * BLOCK + 64 * 512, 512, 4).count, 0) << "a piece was used last";
    EXPECT_EQ(cache.heldStride(FAR + 8 * BLOCK, 512, 1).count, 0) << "past the disk";
}

TEST(ImageBlockCache, InPlaceInAFailedBlockGivesEachSectorItsOwnResult) {
    RecordingDevice device(2 * BLOCK, true);
    device.badSectors = {12};
    ImageBlockCache cache(device, 2 * BLOCK, 4);
    // Heads 2 KB apart: the stream reads block 0 whole, which fails.
    for (int64_t s = 0; s < 32; s += 4) {
        const uint8_t* head = cache.sectorsInPlace(s * 512, 1);
        if (s == 12) {
            EXPECT_EQ(head, nullptr);
            continue;
        }
        ASSERT_NE(head, nullptr) << "sector " << s;
        EXPECT_EQ(stamp(head), s);
    }
    ASSERT_GE(device.reads.size(), 2u);
    EXPECT_EQ(device.reads[1].length, size_t(BLOCK)) << "the stream's block was tried whole";
    EXPECT_EQ(device.reads.back().offset, 28 * 512);
    EXPECT_EQ(device.reads.back().length, 512u) << "then each sector alone";
    EXPECT_EQ(cache.sectorsInPlace(12 * 512, 1), nullptr) << "asked again, away from the stream";
    EXPECT_EQ(cache.sectorsInPlace(2 * BLOCK, 1), nullptr) << "past the disk";

    // A run in the failed block is not handed over, and not read here: the
    // caller reads it sector by sector, as ever.
    const size_t before = device.reads.size();
    EXPECT_EQ(cache.sectorsInPlace(16 * 512, 16), nullptr) << "a run of good sectors";
    EXPECT_EQ(cache.sectorsInPlace(8 * 512, 16), nullptr) << "a run over the bad sector";
    EXPECT_EQ(device.reads.size(), before);
}

// Runs handed over after the scan's stream read blocks 0 and 1 whole: one held
// block, or a piece read before, hands over its own storage; a run that no one
// storage holds is neither handed over nor read.
TEST(ImageBlockCache, RunsInPlaceLieInTheStorageThatHoldsThemWhole) {
    struct Case {
        const char* name;
        int64_t first;
        int count;
        bool readBefore;  // the run was read through read() first, away from the stream
        bool held;
    };
    const int64_t S = BLOCK / 512;
    const Case cases[] = {
        {"16 sectors inside a stream block", 8, 16, false, true},
        {"16 sectors ending at the block's edge", S - 16, 16, false, true},
        {"16 sectors across the edge of two held blocks", S - 8, 16, false, false},
        {"2 sectors across the edge", S - 1, 2, false, false},
        {"a run away from the stream, never read", 5 * S + 8, 16, false, false},
        {"a run away from the stream, in the piece read for it", 5 * S + 8, 16, true, true},
        {"a run past the disk's end", 8 * S - 8, 16, false, false},
        {"count 0", 8, 0, false, false},
        {"a negative count", 8, -1, false, false},
    };
    for (const Case& c : cases) {
        RecordingDevice device(8 * BLOCK, true);
        ImageBlockCache cache(device, 8 * BLOCK, 4);
        std::vector<uint8_t> sector(512);
        for (int64_t s = 0; s < S + 8; s += 8) ASSERT_TRUE(cache.read(s * 512, sector)) << c.name;
        ASSERT_EQ(device.reads.size(), 3u) << c.name << ": the first head, then blocks 0 and 1";
        if (c.readBefore) {
            std::vector<uint8_t> bytes(size_t(c.count) * 512);
            ASSERT_TRUE(cache.read(c.first * 512, bytes)) << c.name;
        }
        const size_t readsBefore = device.reads.size();

        const uint8_t* run = cache.sectorsInPlace(c.first * 512, c.count);
        EXPECT_EQ(device.reads.size(), readsBefore) << c.name << ": a run is never read here";
        if (!c.held) {
            EXPECT_EQ(run, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(run, nullptr) << c.name;
        // Single sectors lie where their block or piece holds them.
        const uint8_t* firstAlone = cache.sectorsInPlace(c.first * 512, 1);
        const uint8_t* lastAlone = cache.sectorsInPlace((c.first + c.count - 1) * 512, 1);
        EXPECT_EQ(device.reads.size(), readsBefore) << c.name << ": the single sectors are held";
        EXPECT_EQ(run, firstAlone) << c.name;
        EXPECT_EQ(run + (c.count - 1) * 512, lastAlone) << c.name << ": the run lies in one storage";
        for (int64_t k = 0; k < c.count; ++k) EXPECT_EQ(stamp(run + k * 512), c.first + k) << c.name << ", " << k;
    }
}

/// The "." and ".." slots over the head at: a directory's, which the lane reads on.
void markDirectoryHead(SharedRecordingDevice& device, int64_t at) {
    device.put(at, test::shortSlot(".          ", 0x10, 2));
    device.put(at + 32, test::shortSlot("..         ", 0x10, 0));
}

bool startsWithDotEntries(std::span<const uint8_t> head) {
    return head.size() >= 64 && std::memcmp(head.data(), ".          ", 11) == 0 &&
           std::memcmp(head.data() + 32, "..         ", 11) == 0;
}

// Heads of 32 KB clusters come from the head lane's read-ahead, a directory's
// with the rest of its cluster for the listing that follows: in place or by
// copy, mixed in one stream, each head and each listing has its own bytes,
// and none of it costs the scan's thread a read of its own.
TEST(ImageBlockCache, HeadsFromTheLaneInPlaceGiveTheirBytesMixedWithCopiedOnes) {
    const int64_t stride = StreamReadAhead::FOLLOW_UP_MAX_BYTES, heads = 64, chunk = 32 * 512;
    const std::set<int64_t> directories = {5, 6, 20, 63};
    for (int inPlaceEvery : {1, 2, 3}) {
        SCOPED_TRACE("every " + std::to_string(inPlaceEvery) + " head(s) in place");
        SharedRecordingDevice device(heads * stride, true);
        for (int64_t head : directories) markDirectoryHead(device, head * stride);
        ImageBlockCache cache(device, device.size(), 4);
        cache.noteHeadFollowUp(startsWithDotEntries);
        std::vector<uint8_t> sector(512), listing(static_cast<size_t>(chunk));
        auto headAt = [&](int64_t n) -> const uint8_t* {
            if (n % inPlaceEvery == 0) return cache.sectorsInPlace(n * stride, 1);
            return cache.read(n * stride, sector) ? sector.data() : nullptr;
        };
        // Three heads at one stride start the lane; the worker then reads all the others.
        for (int64_t n = 0; n < 3; ++n) ASSERT_NE(headAt(n), nullptr);
        const int64_t aheadBytes = (heads - 3) * 512 + int64_t(directories.size()) * (stride - 512);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (cache.bytesRead() < 3 * 512 + aheadBytes && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const size_t callerReads = device.readsOfThisThread().size();
        for (int64_t n = 3; n < heads; ++n) {
            const uint8_t* head = headAt(n);
            ASSERT_NE(head, nullptr) << "head " << n;
            if (!directories.count(n)) {
                EXPECT_EQ(stamp(head), n * stride / 512) << "head " << n;
                continue;
            }
            EXPECT_TRUE(startsWithDotEntries({head, 512})) << "head " << n;
            for (int64_t at = n * stride; at < (n + 1) * stride; at += chunk) {
                ASSERT_TRUE(cache.read(at, listing)) << "head " << n;
                EXPECT_EQ(stamp(listing.data() + 512), at / 512 + 1) << "head " << n;
                EXPECT_EQ(stamp(listing.data() + chunk - 512), (at + chunk) / 512 - 1) << "head " << n;
            }
        }
        EXPECT_EQ(device.readsOfThisThread().size(), callerReads) << "heads and listings came from the read-ahead";
        EXPECT_EQ(cache.bytesRead(), 3 * 512 + aheadBytes) << "every byte read once";
    }
}

// On a failing disk each failed read can cost a long time-out: whatever reads
// there, only one large read fails in a bad area (one per thread reading
// there), every read within 1 MiB of it goes sector by sector from then on,
// and each sector gives what its own read gives. The device is a block
// device, read as an image is.
TEST(ImageBlockCache, AFailedReadMakesEveryReadNearItSectorBySector) {
    struct Case {
        const char* name;
        DiskArea area;
        int64_t length, stride;
        int processors;
    };
    const int64_t MiB = int64_t(1) << 20;
    const Case cases[] = {
        {"the scan's stream of 4 KB heads", DiskArea::data, 512, 4096, 1},
        {"the same, read ahead by two threads", DiskArea::data, 512, 4096, 4},
        {"64 KB heads, read ahead with their clusters", DiskArea::data, 512, 65536, 4},
        {"FAT sectors", DiskArea::table, 512, 512, 1},
        {"directory chunks away from the scan", DiskArea::data, 16 * 512, 48 * 1024, 1},
        {"long runs straight to the device", DiskArea::data, 64 * 1024, 64 * 1024, 1},
    };
    // One bad area, early enough that the FAT's blocks still have room after it.
    const int64_t bad[] = {3 * MiB / 1024 + 5, 3 * MiB / 1024 + 6, 3 * MiB / 1024 + 300};
    for (const Case& c : cases) {
        SharedRecordingDevice device(8 * MiB, true);
        device.failSectors({std::begin(bad), std::end(bad)});
        // Every head a directory's, so that the heads' lane reads each cluster on.
        const bool marked = c.stride >= ImageBlockCache::STREAM_STRIDE_BYTES;
        if (marked) {
            for (int64_t at = 0; at < device.size(); at += c.stride) markDirectoryHead(device, at);
        }
        ImageBlockCache cache(device, device.size(), c.processors);
        cache.noteHeadFollowUp(startsWithDotEntries);
        std::vector<uint8_t> bytes(size_t(c.length));
        for (int pass = 0; pass < 2; ++pass) {
            for (int64_t at = 0; at + c.length <= device.size(); at += c.stride) {
                bool holdsBad = false;
                for (int64_t s : bad) holdsBad = holdsBad || (s * 512 >= at && s * 512 < at + c.length);
                ASSERT_EQ(cache.read(at, bytes, c.area), !holdsBad) << c.name << " at " << at;
                // The last sector read holds its number, where no directory's slots overwrite it.
                if (!holdsBad && (c.length > 512 || !marked)) {
                    ASSERT_EQ(stamp(bytes.data() + c.length - 512), (at + c.length) / 512 - 1) << c.name << at;
                }
            }
        }
        // The reads of more than a sector, in the order they began.
        std::vector<test::RecordingDevice::Read> large;
        for (const auto& r : device.allReads()) {
            if (r.length > 512) large.push_back(r);
        }
        const auto first = std::find_if(large.begin(), large.end(), [](const auto& r) { return !r.ok; });
        ASSERT_NE(first, large.end()) << c.name << ": the bad area was read in a large read";
        const int64_t from = first->offset - MiB, to = first->offset + int64_t(first->length) + MiB;
        int failed = 0, nearAfter = 0, farAfter = 0;
        for (auto r = large.begin(); r != large.end(); ++r) {
            failed += r->ok ? 0 : 1;
            if (r <= first) continue;
            const bool near = r->offset + int64_t(r->length) > from && r->offset < to;
            nearAfter += near ? 1 : 0;
            farAfter += near ? 0 : 1;
        }
        // Threads that read ahead may have begun theirs before the failure was known.
        const int others = c.processors == 1 ? 0 : 2;
        EXPECT_LE(failed, 1 + others) << c.name;
        EXPECT_LE(nearAfter, others) << c.name << ": large reads near the failure after it";
        EXPECT_GT(farAfter, 0) << c.name << ": far from the failure the reads are large again";
    }
}

TEST(ImageBlockCache, NeverMoreReadingThreadsThanProcessors) {
    struct Case {
        int processors;
        size_t mostThreads;  // the caller's among them
    };
    const int64_t blocks = 40, largeStride = 2 * ImageBlockCache::STREAM_STRIDE_BYTES;
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 3}, Case{16, 3}}) {
        SCOPED_TRACE(std::to_string(c.processors) + " processors");
        for (const int64_t stride : {int64_t(4096), largeStride}) {
            SharedRecordingDevice device(blocks * BLOCK, true);
            ImageBlockCache cache(device, device.size(), c.processors);
            std::vector<uint8_t> sector(512);
            for (int64_t at = 0; at < device.size(); at += stride) {
                ASSERT_TRUE(cache.read(at, sector));
                ASSERT_EQ(stamp(sector.data()), at / 512);
                // Time for the readers to start and read.
                if (at % BLOCK == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const size_t threads = device.readingThreads();
            EXPECT_LE(threads, c.mostThreads) << stride << "-byte stride";
            if (c.processors > 1) {
                EXPECT_GE(threads, 2u) << stride << "-byte stride: a reader read ahead";
            }
        }
    }
}

}  // namespace
}  // namespace salvor
