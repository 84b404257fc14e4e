// Chain lengths taken from the table over a FAT held whole give what the walk
// gives, for every start and limit: chains in order and out of it, chains
// that end in a free or an invalid entry, in cluster 1, past the capacity,
// loops, and chains longer than the table counts. Where the FAT cannot be
// held whole (a failing sector, a mapfile's mark), or the walk gives more
// than the length, there is no table, and the run reads and lists what it
// would have without one.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "partition/FatAccess.h"
#include "partition/FatStatistics.h"
#include "scan/Chains.h"
#include "support/PartitionFixture.h"

namespace salvor {
namespace {

using test::PartitionFixture;
using State = ChainLengthTable::State;

/// Short chains of every kind, laid out in entries-per-sector units P so that
/// each crosses the same FAT sector boundaries in FAT16 and FAT32.
struct ShortChains : PartitionFixture {
    int32_t P;
    explicit ShortChains(bool fat32, bool table, FatCopy fatCopy = FatCopy::preferSecond) : P(fat32 ? 128 : 256) {
        layOut(fat32 ? 64 : 32, fat32 ? 0 : 512, 0, fatCopy);
        const auto top = uint32_t(capacityIndex(ctx.layout.computed));
        chain({2, 3, 4, 5, 6, 7, 8, 9});
        chain({P - 3, P - 2, P - 1, P, P + 1, P + 2});
        chain({20, 3 * P + 5, 21, 3 * P + 6, 22, 5 * P + 1});  // forward and back across sectors
        chain({30, 31, 2 * P + 30});
        setBoth(2 * P + 30, 0);  // then free
        chain({50, 51});
        setBoth(51, top + 1);  // past the capacity
        chain({52, 53, int32_t(top)});  // the last entry: far past the last cluster, still followed
        setBoth(60, 1);
        chain({61, 62});
        setBoth(62, 1);
        setBoth(70, 70);  // loops onto itself
        chain({72, 73});
        setBoth(73, 72);
        chain({80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90});
        setBoth(90, 85);  // a long way into a loop
        chain({91, 6 * P + 7, 92});
        setBoth(92, 6 * P + 7);  // a loop across sectors
        setBoth(100, fat32 ? 0xFFFFFFFF : 0xFFF7);
        setBoth(101, fat32 ? 0xFFFFFFFE : 0xFFF9);  // FAT32: the value that reads as unreadable
        setBoth(102, fat32 ? 0xF0000005 : 0xFFFE);
        setBoth(110, fat32 ? 0xFFFFFFF8 : 0xFFF8);
        chain({111, 112});
        setBoth(112, fat32 ? 0x0FFFFFF8 : 0xFFFF);
        chain({200, 150, 120});  // each link backward
        chain({210, 7 * P + 1, 7 * P + 2, 211});  // backward into a chain settled before
        ctx.fatCache.wholeFatRead = table;
    }
    void setBoth(int32_t cluster, uint32_t value) {
        setEntry(cluster, value, 0);
        setEntry(cluster, value, 1);
    }
};

// A loop is walked up to its limit: the largest here keeps that short.
const int32_t LIMITS[] = {0, 1, 2, 3, 5, 6, 7, 8, 11, 100, 100'000};

TEST(ChainLengthTable, ShortChainsAsTheWalkGivesThem) {
    struct Case {
        const char* name;
        int32_t start, limit, expected;
    };
    for (bool fat32 : {false, true}) {
        ShortChains table(fat32, true), walk(fat32, false);
        const int32_t P = table.P;
        const Case cases[] = {
            {"contiguous", 2, 100, 8},
            {"across a sector boundary", P - 3, 100, 6},
            {"fragmented forward and backward", 20, 100, 6},
            {"the limit met exactly", 20, 6, 6},
            {"the limit exceeded by one", 20, 5, -1},
            {"limit 0", 2, 0, -1},
            {"a single cluster over limit 0", 112, 0, -1},
            {"into a free entry", 30, 100, -1},
            {"a free start", 40, 100, 0},
            {"a free start over limit 0", 40, 0, 0},
            {"past the capacity", 50, 100, -1},
            {"through the last entry", 52, 100, 3},
            {"to cluster 1", 60, 100, 2},
            {"to cluster 1 after a step", 61, 100, 3},
            {"to cluster 1, limit met", 60, 2, 2},
            {"to cluster 1, limit exceeded", 60, 1, -1},
            {"self-loop", 70, 1000, -1},
            {"two-cycle", 72, 1000, -1},
            {"a long chain into a loop", 80, 1000, -1},
            {"a loop across sectors", 91, 1000, -1},
            {"entry FFFFFFFFh, or FFF7h past the capacity", 100, 100, -1},
            {"entry FFFFFFFEh, or FFF9h past the capacity", 101, 100, -1},
            {"a negative entry, or FFFEh past the capacity", 102, 100, -1},
            {"the other end mark", 110, 100, 1},
            {"an end mark after a step", 111, 2, 2},
            {"each link backward", 200, 100, 3},
            {"backward into a settled chain", 210, 100, 4},
            {"cluster 1", 1, 100, 1},
            {"cluster 1 over limit 0", 1, 0, -1},
            {"cluster 0", 0, 100, -1},
            {"a negative start", -1, 100, -1},
            {"the last cluster", table.ctx.layout.computed.lastCluster, 100, 0},
            {"past the last cluster", table.ctx.layout.computed.lastCluster + 1, 100, -1},
        };
        for (const Case& c : cases) {
            const std::string name = std::string(fat32 ? "FAT32 " : "FAT16 ") + c.name;
            EXPECT_EQ(chainLength(table.ctx.engine, c.start, c.limit).length, c.expected) << name;
            EXPECT_EQ(chainLength(walk.ctx.engine, c.start, c.limit).length, c.expected) << name << " (walk)";
        }
        ASSERT_EQ(table.ctx.fatCache.lengths.state(), State::built) << fat32;
        EXPECT_EQ(walk.ctx.fatCache.lengths.state(), State::unbuilt) << fat32;
        // Every start and limit: the table and the walk agree, and the table
        // reads nothing once it is built.
        const int reads = table.diskPath.reads;
        for (int32_t start = -2; start <= table.ctx.layout.computed.lastCluster + 2; ++start) {
            for (int32_t limit : LIMITS) {
                ASSERT_EQ(chainLength(table.ctx.engine, start, limit).length,
                          chainLength(walk.ctx.engine, start, limit).length)
                    << (fat32 ? "FAT32" : "FAT16") << " start " << start << " limit " << limit;
            }
        }
        EXPECT_EQ(table.diskPath.reads, reads) << fat32;
        // The statistics take the sectors the table kept.
        EXPECT_EQ(countFatEntries(table.ctx.partition, table.ctx.fatCache.goodSectors).fatLinks,
                  countFatEntries(walk.ctx.partition, walk.ctx.fatCache.goodSectors).fatLinks);
        EXPECT_EQ(table.diskPath.reads, reads) << fat32;
    }
}

/// FAT32 of 2000 sectors (256,000 entries) on a disk of 8192 sectors, with
/// chains longer than the table counts: one in order, one whose links all lead
/// backward (longer than the path the table's second pass keeps), a long loop
/// and a long chain into a free entry.
struct LongChains : PartitionFixture {
    static constexpr int32_t FORWARD = 70'001, BACKWARD = 76'001;
    explicit LongChains(bool table) : PartitionFixture(128) {
        layOut(2000, 0, 0, FatCopy::first);
        link(100, 2100);
        for (int32_t c = 2100; c < 2100 + FORWARD - 2; ++c) link(c, c + 1);
        link(2100 + FORWARD - 2, 0x0FFFFFFF);
        link(200, 255'999);
        for (int32_t c = 255'999; c > 180'000; --c) link(c, c - 1);
        link(180'000, 0x0FFFFFFF);
        link(300, 73'000);
        for (int32_t c = 73'000; c < 150'000; ++c) link(c, c + 1);
        link(150'000, 73'000);
        link(400, 150'100);
        for (int32_t c = 150'100; c < 170'000; ++c) link(c, c + 1);  // 170,000 is free
        link(500, 2100 + 10);  // into the long chain near its start
        ctx.fatCache.wholeFatRead = table;
    }
    void link(int32_t cluster, uint32_t next) { setEntry(cluster, next, 0); }
};

TEST(ChainLengthTable, ChainsLongerThanTheTableCountsAreAnsweredAsTheWalkAnswersThem) {
    LongChains table(true), walk(false);
    const int32_t M = ChainLengthTable::MAX_LENGTH;
    struct Case {
        int32_t start, limit, expected;
    };
    const Case cases[] = {
        {100, LongChains::FORWARD, LongChains::FORWARD},
        {100, LongChains::FORWARD - 1, -1},
        {100, M, -1},
        {100, M + 1, -1},
        {100, 10, -1},
        {100, INT32_MAX, LongChains::FORWARD},
        {500, INT32_MAX, LongChains::FORWARD - 10},
        {500, LongChains::FORWARD - 10, LongChains::FORWARD - 10},
        {500, LongChains::FORWARD - 11, -1},
        {200, LongChains::BACKWARD, LongChains::BACKWARD},
        {200, LongChains::BACKWARD - 1, -1},
        {200, M, -1},
        {300, 1'000'000, -1},
        {300, 200'000, -1},
        {400, INT32_MAX, -1},
        {400, 5, -1},
        {2, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chainLength(table.ctx.engine, c.start, c.limit).length, c.expected)
            << "start " << c.start << " limit " << c.limit;
        EXPECT_EQ(chainLength(walk.ctx.engine, c.start, c.limit).length, c.expected)
            << "walk: start " << c.start << " limit " << c.limit;
    }
    EXPECT_EQ(table.ctx.fatCache.lengths.state(), State::built);
    const int32_t last = 2100 + LongChains::FORWARD - 2;
    EXPECT_EQ(table.ctx.fatCache.lengths.at(last - M + 1), M) << "the last clusters held as lengths";
    EXPECT_EQ(table.ctx.fatCache.lengths.at(last - M), ChainLengthTable::LONG);
    EXPECT_EQ(table.ctx.fatCache.lengths.at(100), ChainLengthTable::LONG);
    EXPECT_EQ(table.ctx.fatCache.lengths.at(200), ChainLengthTable::LONG);
    EXPECT_EQ(table.ctx.fatCache.lengths.at(181'000), 1001);
    EXPECT_EQ(table.ctx.fatCache.lengths.at(400), ChainLengthTable::INVALID);
}

/// What a search asks of the chains and the statistics, in order: lengths of
/// chains in several FAT sectors, and then the statistics over the whole FAT.
struct RunOutcome {
    std::vector<int32_t> lengths;
    FatStatistics statistics;
};
RunOutcome askAsASearchDoes(ShortChains& f) {
    RunOutcome outcome;
    for (int32_t start : {2, 20, 30, f.P - 3, 91, 210, 52, 200}) outcome.lengths.push_back(chainLength(f.ctx.engine, start, 100).length);
    outcome.statistics = countFatEntries(f.ctx.partition, f.ctx.fatCache.goodSectors);
    return outcome;
}

// A FAT sector that fails, or lists a failure of either copy, gives up the
// table: the bad-sector list is as it was, the failed sector is not kept,
// and the walks and the statistics then read and list what they would have.
TEST(ChainLengthTable, AFatThatDoesNotReadBackWholeLeavesTheWalkAsItWas) {
    struct Case {
        const char* name;
        FatCopy fatCopy;
        bool secondCopyToo, byMapfile;
        int32_t sectorInFat;
    };
    const Case cases[] = {
        {"one copy of a sector the chains use fails", FatCopy::preferSecond, false, false, 5},
        {"both copies of a sector the chains use fail", FatCopy::preferSecond, true, false, 5},
        {"a sector no chain uses fails", FatCopy::preferSecond, true, false, 9},
        {"the first copy alone is read and fails", FatCopy::first, false, false, 3},
        {"the mapfile marks one copy", FatCopy::preferFirst, false, true, 6},
        {"the mapfile marks both copies", FatCopy::preferFirst, true, true, 6},
    };
    for (const Case& c : cases) {
        ShortChains table(false, true, c.fatCopy), walk(false, false, c.fatCopy);
        const ComputedLayout& layout = table.ctx.layout.computed;
        const int32_t first = layout.fatStart + c.sectorInFat, second = first + layout.fatSizeSectors;
        const int64_t diskBytes = int64_t(table.ctx.disk.totalSectors) * 512;
        const DdrescueMap oneCopy({{0, first * 512LL}, {(first + 1) * 512LL, diskBytes}});
        const DdrescueMap bothCopies({{0, first * 512LL}, {(first + 1) * 512LL, second * 512LL}, {(second + 1) * 512LL, diskBytes}});
        for (ShortChains* f : {&table, &walk}) {
            if (c.byMapfile) {
                f->ctx.badSectors.useMapfile(f->ctx.disk.id, c.secondCopyToo ? &bothCopies : &oneCopy);
            } else {
                f->diskPath.failing = {first};
                if (c.secondCopyToo) f->diskPath.failing.insert(second);
            }
            // A failure the run met before: it stays first in the list.
            f->ctx.badSectors.push_back(3000);
        }
        const RunOutcome got = askAsASearchDoes(table), want = askAsASearchDoes(walk);
        EXPECT_EQ(table.ctx.fatCache.lengths.state(), State::refused) << c.name;
        EXPECT_EQ(got.lengths, want.lengths) << c.name;
        EXPECT_EQ(got.statistics.fatLinks, want.statistics.fatLinks) << c.name;
        EXPECT_EQ(got.statistics.fatChainEnds, want.statistics.fatChainEnds) << c.name;
        EXPECT_EQ(table.ctx.badSectors.size(), walk.ctx.badSectors.size()) << c.name;
        EXPECT_TRUE(table.ctx.badSectors == walk.ctx.badSectors) << c.name;
        EXPECT_EQ(table.ctx.badSectors.firstNear(first), walk.ctx.badSectors.firstNear(first)) << c.name;
        EXPECT_NE(table.ctx.fatCache.goodSectors.find(layout.fatStart), nullptr) << c.name << ": read before, kept";
        EXPECT_EQ(table.ctx.fatCache.goodSectors.find(first) != nullptr,
                  walk.ctx.fatCache.goodSectors.find(first) != nullptr) << c.name;
    }
}

// Refused before the table reads anything.
TEST(ChainLengthTable, NoTableWhereTheWalkGivesMoreThanTheLengthOrTheStatisticsDoNotReadTheWholeFat) {
    struct Case {
        const char* name;
        void (*change)(ShortChains&);
    };
    const Case cases[] = {
        {"a run that does not read the whole FAT", [](ShortChains& f) { f.ctx.fatCache.wholeFatRead = false; }},
        {"STRICT", [](ShortChains& f) { f.ctx.layout.options.strict = true; }},
        {"a damaged area", [](ShortChains& f) {
             f.ctx.layout.computed.damageFirstCluster = 21;
             f.ctx.layout.computed.damageLastCluster = 21;
         }},
        {"an FDISK area", [](ShortChains& f) {
             f.ctx.layout.computed.fdiskFirstCluster = 53;
             f.ctx.layout.computed.fdiskLastCluster = 53;
         }},
    };
    for (const Case& c : cases) {
        ShortChains f(false, true), walk(false, false);
        c.change(f);
        c.change(walk);
        walk.ctx.fatCache.wholeFatRead = false;
        for (int32_t start : {2, 20, 52, 91}) {
            const ChainLength got = chainLength(f.ctx.engine, start, 100), want = chainLength(walk.ctx.engine, start, 100);
            EXPECT_EQ(got.length, want.length) << c.name << " " << start;
            EXPECT_EQ(got.inDamagedArea, want.inDamagedArea) << c.name << " " << start;
            EXPECT_EQ(got.inFdiskArea, want.inFdiskArea) << c.name << " " << start;
        }
        EXPECT_NE(f.ctx.fatCache.lengths.state(), State::built) << c.name;
        EXPECT_EQ(f.diskPath.reads, walk.diskPath.reads) << c.name << ": refused before any read";
    }
}

// The statistics never ask for FAT sectors past the disk's end; the table,
// which would need them, reads none.
TEST(ChainLengthTable, AFatPastTheDisksEndIsNotReadForTheTable) {
    LongChains table(true), walk(false);
    for (LongChains* f : {&table, &walk}) {
        f->ctx.disk.cylinders = 15;  // 1920 sectors: the FAT's last 112 are past the end
        f->ctx.disk.totalSectors = 1920;
    }
    for (int32_t start : {100, 200, 500}) {
        EXPECT_EQ(chainLength(table.ctx.engine, start, 10).length, chainLength(walk.ctx.engine, start, 10).length) << start;
    }
    EXPECT_EQ(table.ctx.fatCache.lengths.state(), State::refused);
    EXPECT_EQ(table.diskPath.reads, walk.diskPath.reads);
}

TEST(ChainLengthTable, AFatInExtendedMemoryIsReadFromThereAndNotKept) {
    ShortChains table(true, true), walk(true, false);
    table.ctx.layout.options.useXms = true;
    loadFatIntoXms(table.ctx.partition);
    ASSERT_TRUE(table.ctx.fat.xmsLoaded);
    const int reads = table.diskPath.reads;
    for (int32_t start = 0; start <= table.ctx.layout.computed.lastCluster; ++start) {
        ASSERT_EQ(chainLength(table.ctx.engine, start, 100).length, chainLength(walk.ctx.engine, start, 100).length)
            << start;
    }
    EXPECT_EQ(table.ctx.fatCache.lengths.state(), State::built);
    EXPECT_EQ(table.diskPath.reads, reads);
    EXPECT_EQ(table.ctx.fatCache.goodSectors.bytesHeld(), 0);
}

}  // namespace
}  // namespace salvor
