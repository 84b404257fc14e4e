// Chain look-ups over a FAT larger than any fixed cache of its sectors: each
// sector is read once, whatever the order of the look-ups, as the copy mode
// chooses it sector by sector, in memory bounded by the FAT's size; the FAT
// statistics then take the sectors kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "app/RunContext.h"
#include "partition/FatAccess.h"
#include "partition/FatStatistics.h"
#include "scan/Chains.h"
#include "support/Fakes.h"

namespace salvor {
namespace {

constexpr int32_t HEADS = 2, SECTORS = 32;
constexpr int32_t FAT_START = 32;     // cylinder 0, head 1, sector 1
constexpr int32_t FAT_SECTORS = 70000;  // 35 MiB: more than the 32 MiB a two-way table of sectors held
constexpr int32_t ENTRIES = 128;

/// Copy 1 and copy 2 of FAT sector k differ by k % 3, so that every copy mode
/// takes its own mix of copies: a run of links in copy 1 (an end mark in copy
/// 2), a run in copy 2 (an end mark in copy 1), or neither (an end mark in
/// copy 1, nothing in copy 2).
enum class Kind { runInFirst, runInSecond, noRun };
Kind kindOf(int64_t k) { return Kind(k % 3); }

void put32(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}

/// A disk of any size that holds no bytes: each sector is made when it is read.
class GeneratedFatDisk : public SectorPath {
public:
    std::set<int32_t> failing;  // absolute sectors
    int reads = 0;              // calls that reached the disk

    bool read(const DiskInfo&, int32_t sector, int count, std::span<uint8_t> buffer) override {
        ++reads;
        if (count < 1 || buffer.size() < size_t(count) * SECTOR_SIZE) return false;
        for (int i = 0; i < count; ++i) {
            if (failing.count(sector + i)) return false;
        }
        std::fill_n(buffer.data(), size_t(count) * SECTOR_SIZE, uint8_t(0));
        for (int i = 0; i < count; ++i) fill(int64_t(sector) + i, buffer.data() + size_t(i) * SECTOR_SIZE);
        return true;
    }

private:
    static void fill(int64_t sector, uint8_t* out) {
        const int64_t k = sector - FAT_START;
        if (k < 0 || k >= 2 * int64_t(FAT_SECTORS)) return;
        const bool second = k >= FAT_SECTORS;
        const int64_t index = second ? k - FAT_SECTORS : k;
        const Kind kind = kindOf(index);
        const bool run = (kind == Kind::runInFirst && !second) || (kind == Kind::runInSecond && second);
        // Entries 2 and 3 (the first two are never looked up): a run, or an end mark.
        if (run) {
            put32(out + 8, uint32_t(index * ENTRIES + 3));
            put32(out + 12, uint32_t(index * ENTRIES + 4));
        } else if (!second || kind == Kind::runInFirst) {
            put32(out + 8, 0x0FFFFFFF);
        }
    }
};

/// The cluster after cluster k * 128 + 2 (entry 2 of FAT sector k), as the
/// copy mode chooses that sector's copy.
int32_t expectedNext(FatCopy fatCopy, int64_t k) {
    const auto run = int32_t(k * ENTRIES + 3);
    switch (kindOf(k)) {
    case Kind::runInFirst: return fatCopy == FatCopy::second ? END_OF_CHAIN : run;
    case Kind::runInSecond: return fatCopy == FatCopy::first ? END_OF_CHAIN : run;
    case Kind::noRun:
        return fatCopy == FatCopy::first || fatCopy == FatCopy::preferFirst ? END_OF_CHAIN : CLUSTER_FREE;
    }
    return CLUSTER_INVALID;
}

struct LargeFatDisk : test::FakeHostServices {
    test::NoFiles files;
    Host host = hostWith(files);
    GeneratedFatDisk disk;
    RunContext ctx{host, disk};

    explicit LargeFatDisk(FatCopy fatCopy) {
        // Room for a cluster of 512 bytes for every entry of the FAT.
        const int64_t total = FAT_START + 2 * int64_t(FAT_SECTORS) + int64_t(FAT_SECTORS) * ENTRIES;
        ctx.disk.id = DiskId::bios(1);
        ctx.disk.heads = HEADS;
        ctx.disk.sectorsPerTrack = SECTORS;
        ctx.disk.cylinders = int32_t(total / (HEADS * SECTORS) + 1);
        ctx.disk.totalSectors = ctx.disk.cylinders * HEADS * SECTORS;
        PartitionLayout& l = ctx.layout;
        l.args.cylinder = 0;
        l.args.head = 1;
        l.args.sector = 1;
        l.args.fatSizeArg = FAT_SECTORS;
        l.args.root = 2;
        l.options.fatCopy = fatCopy;
        computeLayout(l, ctx.disk.geometry());
    }
};

std::vector<int32_t> shuffled(uint32_t seed) {
    std::vector<int32_t> order(FAT_SECTORS);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    return order;
}

constexpr int32_t FAILING = 12345;  // a FAT sector unreadable in both copies

TEST(ChainsOnLargeFat, EachSectorIsReadOnceInAnyOrderAsTheCopyModeChoosesIt) {
    for (FatCopy fatCopy : {FatCopy::first, FatCopy::second, FatCopy::preferFirst, FatCopy::preferSecond}) {
        const int mode = int(fatCopy);
        LargeFatDisk f(fatCopy);
        ASSERT_EQ(f.ctx.layout.computed.fatStart, FAT_START);
        ASSERT_EQ(f.ctx.layout.computed.fatSizeSectors, FAT_SECTORS);
        f.disk.failing = {FAT_START + FAILING, FAT_START + FAT_SECTORS + FAILING};
        const FatSectorStore& store = f.ctx.fatCache.goodSectors;

        // First pass: a sector kept already costs no read.
        for (int32_t k : shuffled(7)) {
            const bool keptBefore = store.find(FAT_START + k) != nullptr;
            const int reads = f.disk.reads;
            const int32_t next = nextCluster(f.ctx.engine, k * ENTRIES + 2);
            if (k == FAILING) {
                ASSERT_EQ(next, FAT_SECTOR_UNREADABLE) << mode;
                continue;
            }
            ASSERT_EQ(next, expectedNext(fatCopy, k)) << mode << " sector " << k;
            if (keptBefore) {
                ASSERT_EQ(f.disk.reads, reads) << mode << " sector " << k << " read again";
            }
        }
        // Second pass, in another order: nothing is read at all.
        const int reads = f.disk.reads;
        for (int32_t k : shuffled(11)) {
            const int32_t next = nextCluster(f.ctx.engine, k * ENTRIES + 3);
            if (k == FAILING) {
                ASSERT_EQ(next, FAT_SECTOR_UNREADABLE) << mode;
                continue;
            }
            // Entry 3 is the second link of a run, else free.
            const bool run = expectedNext(fatCopy, k) == k * ENTRIES + 3;
            ASSERT_EQ(next, run ? k * ENTRIES + 4 : CLUSTER_FREE) << mode << " sector " << k;
        }
        EXPECT_EQ(f.disk.reads, reads) << mode;
        EXPECT_EQ(store.find(FAT_START + FAILING), nullptr) << mode << ": a failed sector is never kept";

        // Memory: the FAT's size, in pieces, and the index of them.
        const int64_t fatBytes = int64_t(FAT_SECTORS) * SECTOR_SIZE;
        EXPECT_GE(store.bytesHeld(), fatBytes - 64 * 1024) << mode;
        EXPECT_LE(store.bytesHeld(), fatBytes + fatBytes / 100 + 64 * 1024) << mode;
    }
}

TEST(ChainsOnLargeFat, TheStatisticsTakeTheKeptSectorsAndCountAsAReadPassDoes) {
    for (FatCopy fatCopy : {FatCopy::first, FatCopy::second, FatCopy::preferFirst, FatCopy::preferSecond}) {
        const int mode = int(fatCopy);
        // The same look-ups on two disks: all sectors but one in a hundred.
        std::vector<int32_t> asked = shuffled(5);
        asked.erase(std::remove_if(asked.begin(), asked.end(), [](int32_t k) { return k % 100 == 50; }), asked.end());
        LargeFatDisk f(fatCopy), plain(fatCopy);
        for (LargeFatDisk* d : {&f, &plain}) {
            d->disk.failing = {FAT_START + FAILING, FAT_START + FAT_SECTORS + FAILING};
            for (int32_t k : asked) nextCluster(d->ctx.engine, k * ENTRIES + 2);
        }
        const FatSectorStore& store = f.ctx.fatCache.goodSectors;
        int notKept = 0;
        for (int32_t k = 0; k < FAT_SECTORS; ++k) notKept += store.find(FAT_START + k) == nullptr ? 1 : 0;
        ASSERT_GE(notKept, 1) << mode;
        ASSERT_LT(notKept, FAT_SECTORS / 50) << mode;

        int reads = f.disk.reads;
        const FatStatistics kept = countFatEntries(f.ctx.partition, store);
        // At most a block and a sector alone in each copy for a sector not kept.
        EXPECT_LE(f.disk.reads - reads, 4 * notKept) << mode;
        reads = plain.disk.reads;
        const FatStatistics read = countFatEntries(plain.ctx.partition, FatSectorStore{});
        EXPECT_GT(plain.disk.reads - reads, 4 * notKept) << mode;

        EXPECT_EQ(kept.fatChainEnds, read.fatChainEnds) << mode;
        EXPECT_EQ(kept.fatLinks, read.fatLinks) << mode;
        EXPECT_GT(kept.fatLinks, 0) << mode;
        EXPECT_EQ(f.ctx.badSectors, plain.ctx.badSectors) << mode;
    }
}

}  // namespace
}  // namespace salvor
