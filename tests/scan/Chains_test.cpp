/*
 * Follows FAT chains and reads clusters on small in-memory partitions, and compares results,
 * bad-sector entries and disk reads. A typical test lays out a FAT16 or FAT32 partition, writes
 * FAT entries or sector stamps into it, and then calls a scan function. State stays in the fixture
 * between calls: a FAT sector that was held, kept or failed changes what the next lookup reads, so
 * the order of calls within a test matters. Most sector numbers come from one layout: two FAT
 * copies from sector 32, then 32 root sectors on FAT16 only, then cluster 2.
 */
#include "scan/Chains.h"

#include <gtest/gtest.h>

#include "fat/DirEntry.h"
#include "partition/FatAccess.h"
#include "support/PartitionFixture.h"
#include "support/Slots.h"

namespace salvor {
namespace {

using test::PartitionFixture;

// An entry is judged against the capacity of the FAT as well as against the end marks. 200 FAT16
// sectors hold 200 × 256 = 51200 entries, so 51199 passes and 51200 is invalid; 300 FAT32 sectors
// hold 300 × 128 = 38400. FFF7h (65527) therefore passes with 256 sectors, where 65536 entries
// fit, and fails with 200.
TEST(NextCluster, ClassifiesFatEntries) {
    struct Case {
        const char* name;
        int32_t fatSectors, root;
        uint32_t entry;
        int32_t expected;
    };
    const Case cases[] = {
        {"FAT16 end FFFFh", 256, 512, 0xFFFF, END_OF_CHAIN},
        {"FAT16 end FFF8h", 256, 512, 0xFFF8, END_OF_CHAIN},
        {"FAT16 bad mark within 256 sectors", 256, 512, 0xFFF7, 65527},
        {"FAT16 other end mark passes", 256, 512, 0xFFF9, 65529},
        {"FAT16 bad mark beyond 200 sectors", 200, 512, 0xFFF7, CLUSTER_INVALID},
        {"FAT16 highest index", 200, 512, 51199, 51199},
        {"FAT16 one past the highest index", 200, 512, 51200, CLUSTER_INVALID},
        {"free", 256, 512, 0, CLUSTER_FREE},
        {"value 1 passes", 256, 512, 1, 1},
        {"next cluster", 256, 512, 500, 500},
        {"FAT32 end 0FFFFFFFh", 300, 2, 0x0FFFFFFF, END_OF_CHAIN},
        {"FAT32 end 0FFFFFF8h", 300, 2, 0x0FFFFFF8, END_OF_CHAIN},
        {"FAT32 end FFFFFFF8h", 300, 2, 0xFFFFFFF8, END_OF_CHAIN},
        {"FAT32 FFFFFFFFh", 300, 2, 0xFFFFFFFF, CLUSTER_INVALID},
        {"FAT32 negative", 300, 2, 0xF0000005, CLUSTER_INVALID},
        {"FAT32 bad mark above the capacity", 300, 2, 0x0FFFFFF7, CLUSTER_INVALID},
        {"FAT32 highest index", 300, 2, 38399, 38399},
        {"FAT32 one past the highest index", 300, 2, 38400, CLUSTER_INVALID},
        {"FAT32 FFFFFFFEh reads as unreadable", 300, 2, 0xFFFFFFFE, FAT_SECTOR_UNREADABLE},
        {"small FAT with root 0 has 4-byte entries", 16, 0, 0x0FFFFFFF, END_OF_CHAIN},
    };
    for (const auto& c : cases) {
        // A new partition for each case, since a FAT sector held from the case before could hide
        // the entry written now.
        PartitionFixture f;
        f.layOut(c.fatSectors, c.root);
        f.setEntry(10, c.entry, 0);
        f.setEntry(10, c.entry, 1);
        EXPECT_EQ(nextCluster(f.ctx.engine, 10), c.expected) << c.name;
    }
}

// Cluster 1 is the FAT16 root area, one piece without a chain, so it ends at once; 0 and negative
// numbers are invalid. The read count shows that the FAT is not touched for these answers.
TEST(NextCluster, ClustersBelowTwo) {
    PartitionFixture f;
    f.layOut(8, 512);
    EXPECT_EQ(nextCluster(f.ctx.engine, 1), END_OF_CHAIN);
    EXPECT_EQ(nextCluster(f.ctx.engine, 0), CLUSTER_INVALID);
    EXPECT_EQ(nextCluster(f.ctx.engine, -3), CLUSTER_INVALID);
    EXPECT_EQ(f.diskPath.reads, 0);
}

// With no FAT to consult, the next cluster is the number plus one, up to the highest index 16 ×
// 256 - 1 = 4095. After that comes CLUSTER_INVALID, not an end mark.
TEST(NextCluster, WithoutFatChainsAreContiguous) {
    PartitionFixture f;
    f.layOut(16, 512, 0, FatCopy::none);  // highest index 4095
    EXPECT_EQ(nextCluster(f.ctx.engine, 2), 3);
    EXPECT_EQ(nextCluster(f.ctx.engine, 4094), 4095);
    EXPECT_EQ(nextCluster(f.ctx.engine, 4095), CLUSTER_INVALID);
    // No entry can end the chain here, so the length is the limit itself, 7, where a walk through
    // a FAT gives -1 for a chain longer than its limit.
    EXPECT_EQ(chainLength(f.ctx.engine, 2, 7).length, 7);
    EXPECT_EQ(f.diskPath.reads, 0);
}

TEST(NextCluster, UnreadableFatSectorIsNotReadAgain) {
    PartitionFixture f;
    f.layOut(8, 512, 0, FatCopy::first);
    f.chain({10, 11});
    f.chain({300, 301});  // FAT sector 33
    // Cluster 300 has its entry in FAT sector 32 + 300 / 256 = 33. With FatCopy::first the second
    // copy is not tried, so the failure reaches the caller.
    f.diskPath.failing = {33};
    EXPECT_EQ(nextCluster(f.ctx.engine, 300), FAT_SECTOR_UNREADABLE);
    f.diskPath.failing.clear();
    const int reads = f.diskPath.reads;
    EXPECT_EQ(nextCluster(f.ctx.engine, 301), FAT_SECTOR_UNREADABLE);
    EXPECT_EQ(f.diskPath.reads, reads);
    EXPECT_EQ(nextCluster(f.ctx.engine, 10), 11);
    // A lookup in another FAT sector in between does not bring sector 33 back: the answer stays
    // the same, although the path no longer fails.
    EXPECT_EQ(nextCluster(f.ctx.engine, 300), FAT_SECTOR_UNREADABLE);
}

TEST(NextCluster, GoodFatSectorsAreReadOnce) {
    PartitionFixture f;
    f.layOut(16, 512, 0, FatCopy::first);
    f.chain({10, 11});
    f.chain({3000, 3001});  // FAT sector 11, beyond the read-ahead of sector 0
    // A fragmented chain jumps between two FAT sectors again and again.
    EXPECT_EQ(nextCluster(f.ctx.engine, 10), 11);
    EXPECT_EQ(nextCluster(f.ctx.engine, 3000), 3001);
    // Counted after one visit to each sector, so the three rounds that follow must run without a
    // read.
    const int reads = f.diskPath.reads;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(nextCluster(f.ctx.engine, 10), 11);
        EXPECT_EQ(nextCluster(f.ctx.engine, 3000), 3001);
    }
    EXPECT_EQ(f.diskPath.reads, reads);
}

// The read of a FAT sector brings the sectors after it into the FAT caches;
// they are kept with it, so that a chain coming back to them after a jump
// elsewhere costs no read.
TEST(NextCluster, TheSectorsAReadBringsInAreKeptWithIt) {
    PartitionFixture f;
    f.layOut(64, 512, 0, FatCopy::preferSecond);
    f.chain({10, 11});
    f.chain({5 * 256 + 1, 5 * 256 + 2});    // FAT sector 5, in the blocks read for sector 0
    f.chain({40 * 256 + 1, 40 * 256 + 2});  // FAT sector 40, whose read replaces them
    EXPECT_EQ(nextCluster(f.ctx.engine, 10), 11);
    EXPECT_EQ(nextCluster(f.ctx.engine, 40 * 256 + 1), 40 * 256 + 2);
    // Sector 5 was not looked up itself so far; it came in with the read for sector 0. After the
    // read for sector 40, the lookup of cluster 1281 costs nothing only if sector 5 was kept.
    const int reads = f.diskPath.reads;
    EXPECT_EQ(nextCluster(f.ctx.engine, 5 * 256 + 1), 5 * 256 + 2);
    EXPECT_EQ(f.diskPath.reads, reads);
}

TEST(NextCluster, AFatInExtendedMemoryIsNotKeptAgain) {
    PartitionFixture f;
    f.layOut(16, 512, 0, FatCopy::preferSecond);
    f.chain({10, 11});
    f.chain({3000, 3001});
    f.ctx.layout.options.useXms = true;
    loadFatIntoXms(f.ctx.partition);
    // Stops the test if the load did not happen, because the checks below would then say nothing
    // about extended memory.
    ASSERT_TRUE(f.ctx.fat.xmsLoaded);
    const int reads = f.diskPath.reads;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(nextCluster(f.ctx.engine, 10), 11);
        EXPECT_EQ(nextCluster(f.ctx.engine, 3000), 3001);
    }
    EXPECT_EQ(f.diskPath.reads, reads);
    const int32_t fatStart = f.ctx.layout.computed.fatStart;
    // goodSectors is keyed by the disk sector, not by the index within the FAT: entry 10 is in
    // fatStart, entry 3000 in fatStart + 3000 / 256 = fatStart + 11.
    EXPECT_EQ(f.ctx.engine.fatCache.goodSectors.find(fatStart), nullptr);
    EXPECT_EQ(f.ctx.engine.fatCache.goodSectors.find(fatStart + 11), nullptr);
    EXPECT_EQ(f.ctx.engine.fatCache.goodSectors.bytesHeld(), 0) << "extended memory is the only copy";
}

// A failed FAT sector is never kept: once another sector was looked up, it is
// asked of the disk again, and the mapfile counts a failure for each copy
// read every time.
TEST(NextCluster, AFailedFatSectorIsAskedAgainOnceAnotherWasLookedUp) {
    struct Case {
        FatCopy fatCopy;
        // A setting that names one copy reads one sector per ask; the prefer settings turn to the
        // other copy after a failure, so both failures are counted.
        size_t failuresPerAsk;
    };
    const Case cases[] = {
        {FatCopy::first, 1}, {FatCopy::second, 1}, {FatCopy::preferFirst, 2}, {FatCopy::preferSecond, 2}};
    for (const Case& c : cases) {
        PartitionFixture f;
        f.layOut(8, 512, 0, c.fatCopy);
        f.chain({10, 11});
        // FAT sector 33 (clusters 256 to 511) unrescued in both copies.
        const DdrescueMap map({{0, 33 * 512}, {34 * 512, 41 * 512}, {42 * 512, int64_t(f.ctx.disk.totalSectors) * 512}});
        f.ctx.badSectors.useMapfile(f.ctx.disk.id, &map);
        // Three of the six lookups ask the disk for the failed sector: the first 300, and each 300
        // that follows a 10. 301 comes straight after 300 and finds the failure still held. With
        // two copies that makes 3 × 2 = 6 failures.
        const int32_t steps[] = {300, 301, 10, 300, 10, 300};
        for (int32_t cluster : steps) nextCluster(f.ctx.engine, cluster);
        EXPECT_EQ(f.ctx.badSectors.size(), 3 * c.failuresPerAsk) << int(c.fatCopy);
        EXPECT_EQ(nextCluster(f.ctx.engine, 10), 11) << int(c.fatCopy);
        EXPECT_EQ(f.ctx.engine.fatCache.goodSectors.find(33), nullptr) << int(c.fatCopy);
    }
}

// startsChain comes back false when the entry just before points to the cluster, and that entry is
// looked at if the FAT sector was already held. A true therefore means that no predecessor was
// seen, not that there is none: cluster 11 gives true on the first call and false on the second.
TEST(NextCluster, PredecessorTestOnlyOnACacheHit) {
    PartitionFixture f;
    f.layOut(8, 512);
    f.chain({10, 11, 12});
    // Entry 255 does point to 256, but it is the last entry of sector 32, and the predecessor test
    // stays within one sector.
    f.chain({255, 256, 257});  // 256 is the first entry of FAT sector 33
    struct Step {
        int32_t cluster;
        bool startsChain;
        const char* why;
    };
    // The order of the steps is part of the test: the first lookup in a FAT sector reads it, the
    // later ones find it held. Clusters 10 and 11 use sector 32, clusters 256 and 257 sector 33.
    const Step steps[] = {
        {11, true, "sector read first: no test"},
        {11, false, "hit: entry 10 points here"},
        {10, true, "hit: entry 9 is free"},
        {256, true, "sector read first"},
        {256, true, "first entry of its sector"},
        {257, false, "hit: entry 256 points here"},
    };
    for (const auto& s : steps) {
        bool startsChain = false;
        nextCluster(f.ctx.engine, s.cluster, startsChain);
        EXPECT_EQ(startsChain, s.startsChain) << s.cluster << ": " << s.why;
    }
}

/// FAT16, one sector per cluster, last cluster 2047; FAT1 only so that a
/// failing FAT sector stays unreadable.
struct ChainDisk : PartitionFixture {
    // The chains lead to different outcomes of chainLength: 2 ends properly after three clusters,
    // 30 runs into a free entry, 40 loops, 50 steps into the failing sector, 60 names a cluster
    // above the highest index 2047, and 80 is a single cluster. Clusters left alone, such as 20,
    // stay free.
    ChainDisk() {
        layOut(8, 512, 0, FatCopy::first);
        chain({2, 3, 4});
        chain({30, 31});
        setEntry(31, 0);  // then free
        chain({40, 41});
        setEntry(41, 40);  // a loop
        chain({50, 300});
        chain({60, 9999});
        chain({80});
        diskPath.failing = {33};  // FAT sector of cluster 300
    }
};

// A length of -1 covers chains that are too long, looping, broken or unreadable. 0 is kept for a
// start cluster that is free itself; a free entry met later, as in 30, 31, gives -1.
TEST(ChainLength, CountsClustersUpToTheLimit) {
    struct Case {
        const char* name;
        int32_t start, limit, expected;
    };
    const Case cases[] = {
        {"chain of exactly the limit", 2, 3, 3},
        {"chain one cluster longer than the limit", 2, 2, -1},
        {"chain well within the limit", 2, 100, 3},
        {"single cluster", 80, 1, 1},
        {"single cluster over limit 0", 80, 0, -1},
        {"free start", 20, 10, 0},
        {"free after a step", 30, 10, -1},
        {"loop", 40, 1000, -1},
        {"unreadable FAT sector", 50, 10, -1},
        {"entry above the FAT capacity", 60, 10, -1},
        {"last cluster, free", 2047, 10, 0},
        {"start above the last cluster", 2048, 10, -1},
        {"negative start", -1, 10, -1},
        {"cluster 1 is one piece", 1, 10, 1},
        {"cluster 0", 0, 10, -1},
    };
    for (const auto& c : cases) {
        ChainDisk f;
        EXPECT_EQ(chainLength(f.ctx.engine, c.start, c.limit).length, c.expected) << c.name;
    }
}

// The chain from 2 is 2, 3, 4. Both ranges include their ends, and a range whose first cluster is
// 0 is switched off, so 0 to 10 flags nothing although the chain lies inside it.
TEST(ChainLength, FlagsVisitedDamageRanges) {
    struct Case {
        const char* name;
        FatCopy fatCopy;
        int32_t start, damageFirst, damageLast, fdiskFirst, fdiskLast;
        bool damaged, fdisk;
    };
    const Case cases[] = {
        {"damage on the chain", FatCopy::first, 2, 3, 3, 0, 0, true, false},
        {"fdisk range on the last cluster", FatCopy::first, 2, 0, 0, 4, 9, false, true},
        {"ranges beside the chain", FatCopy::first, 2, 5, 9, 10, 12, false, false},
        {"a range from cluster 0 is no range", FatCopy::first, 2, 0, 10, 0, 10, false, false},
        {"without FAT only the start counts", FatCopy::none, 2, 3, 3, 3, 3, false, false},
        {"without FAT the start is tested", FatCopy::none, 3, 3, 3, 3, 3, true, true},
    };
    for (const auto& c : cases) {
        ChainDisk f;
        // Changed after the layout, so the chains are still on the disk but are not consulted: a
        // range on cluster 3 flags the walk from 3 and not the walk from 2.
        f.ctx.layout.options.fatCopy = c.fatCopy;
        f.ctx.layout.computed.damageFirstCluster = c.damageFirst;
        f.ctx.layout.computed.damageLastCluster = c.damageLast;
        f.ctx.layout.computed.fdiskFirstCluster = c.fdiskFirst;
        f.ctx.layout.computed.fdiskLastCluster = c.fdiskLast;
        const ChainLength got = chainLength(f.ctx.engine, c.start, 5);
        EXPECT_EQ(got.inDamagedArea, c.damaged) << c.name;
        EXPECT_EQ(got.inFdiskArea, c.fdisk) << c.name;
    }
}

/// chainLength the plain way, one nextCluster per cluster: what its quicker
/// steps within the FAT sector held must give, with the same reads.
ChainLength chainLengthStepByStep(EngineContext& ctx, int32_t start, int32_t limit) {
    const ComputedLayout& layout = ctx.layout.computed;
    // Starts out as invalid, so a return below that sets no length reports the chain as not
    // counted, with the flags gathered so far.
    ChainLength result{CLUSTER_INVALID, false, false};
    if (start < 0 || start > layout.lastCluster) return result;
    // n is the number of clusters left behind, c the one being looked at. For the chain 2, 3, 4
    // the end mark comes with n = 2, which gives the length 3.
    for (int32_t n = 0, c = start;;) {
        if (layout.damageFirstCluster > 0 && layout.damageFirstCluster <= c && c <= layout.damageLastCluster) {
            result.inDamagedArea = true;
        }
        if (layout.fdiskFirstCluster > 0 && layout.fdiskFirstCluster <= c && c <= layout.fdiskLastCluster) {
            result.inFdiskArea = true;
        }
        c = nextCluster(ctx, c);
        if (c == END_OF_CHAIN) {
            // The comparison matters for limit 0: later rounds are reached only with n below the
            // limit, but in the first one n + 1 = 1 is already too long.
            if (n + 1 <= limit) result.length = n + 1;
            return result;
        }
        // Takes in the free mark and the negative results for invalid and unreadable. Value 1 goes
        // on to the next round, where cluster 1 ends the chain, so entry 90 holding 1 gives the
        // length 2.
        if (c <= 0) {
            if (n == 0 && c == CLUSTER_FREE) result.length = 0;
            return result;
        }
        // Stops before the cluster beyond the limit is tested or looked up. With limit 5 the
        // six-cluster chain from 20 returns here after five lookups, and the quicker walk must not
        // read the sixth entry either.
        if (++n >= limit) return result;
    }
}

/// Chains laid out in entries-per-sector units P, so that each crosses the
/// same FAT sector boundaries in FAT16 and FAT32; FAT1 only, one sector failing.
struct SectorChains : PartitionFixture {
    // Entries in one FAT sector: 512 / 2 = 256 for FAT16, 512 / 4 = 128 for FAT32.
    int32_t P;
    int32_t failingCluster;
    explicit SectorChains(bool fat32) : P(fat32 ? 128 : 256) {
        // FAT32 gets twice the FAT sectors, since 16 × 128 and 8 × 256 both hold 2048 entries; the
        // capacity below is then right for both.
        layOut(fat32 ? 16 : 8, fat32 ? 0 : 512, 0, FatCopy::first);
        const int32_t capacity = 8 * 256;
        chain({2, 3, 4, 5, 6, 7, 8, 9});
        chain({P - 3, P - 2, P - 1, P, P + 1, P + 2});
        // Changes between FAT sectors 0, 3 and 5 at each step, so no step of this chain stays in
        // the sector held.
        chain({20, 3 * P + 5, 21, 3 * P + 6, 22, 5 * P + 1});
        chain({30, 31, 2 * P + 30});
        setEntry(2 * P + 30, 0);
        chain({50, 51});
        setEntry(51, uint32_t(capacity));
        failingCluster = 6 * P + 3;
        chain({60, 61, failingCluster});
        chain({70, 71, 72});
        setEntry(72, 70);
        chain({80, 4 * P + 1});
        setEntry(4 * P + 1, 80);
        setEntry(90, 1);
        chain({100});
        setEntry(100, fat32 ? 0xFFFFFFF8 : 0xFFF8);
        chain({110, 111});
        setEntry(111, fat32 ? 0x0FFFFFF8 : 0xFFFF);
        // The fourth cluster of the chain from 20, in another FAT sector than its start; the fdisk
        // range is the last cluster of the chain from P - 3.
        ctx.layout.computed.damageFirstCluster = 3 * P + 6;
        ctx.layout.computed.damageLastCluster = 3 * P + 6;
        ctx.layout.computed.fdiskFirstCluster = P + 2;
        ctx.layout.computed.fdiskLastCluster = P + 2;
        // failingCluster / P is 6 for both widths; adding fatStart turns this FAT index into a
        // disk sector.
        diskPath.failing = {ctx.layout.computed.fatStart + failingCluster / P};
    }
};

// Steps within the FAT sector held take a shorter way than a step to another
// sector: both give the same lengths, flags and reads, whatever sector the
// walk before left held, including a failed one.
TEST(ChainLength, StepsWithinTheHeldSectorAgreeWithStepsByNextCluster) {
    struct Case {
        const char* name;
        int32_t start;  // in units of P when scaled
        int32_t limit, expected;
    };
    for (bool fat32 : {false, true}) {
        const int32_t P = fat32 ? 128 : 256;
        const Case cases[] = {
            {"contiguous in one sector", 2, 100, 8},
            {"contiguous across a sector boundary", P - 3, 100, 6},
            {"fragmented back and forth", 20, 100, 6},
            {"the limit exactly met", 20, 6, 6},
            {"the limit exceeded by one", 20, 5, -1},
            {"ends in a free entry in another sector", 30, 100, -1},
            {"a free start", 40, 100, 0},
            {"ends above the FAT capacity", 50, 100, -1},
            {"into a sector that fails", 60, 100, -1},
            {"starts in the sector that failed last", 6 * P + 10, 100, -1},
            {"back in a good sector", 2, 8, 8},
            {"starts in the failed sector again", 6 * P + 10, 100, -1},
            {"loops within a sector", 70, 1000, -1},
            {"loops across sectors", 80, 1000, -1},
            {"entry 1 is passed on", 90, 100, 2},
            {"the other end mark", 100, 100, 1},
            {"end mark after a step", 110, 2, 2},
            {"limit 0", 2, 0, -1},
        };
        // Two disks with the same contents, so that the caches and read counts of the two walks do
        // not mix. They live through the whole list of cases: what one walk leaves held is the
        // starting state of the next, so the order of the cases matters, as for the start in
        // failed sector 6 right after a walk into it.
        SectorChains quick(fat32), plain(fat32);
        for (const Case& c : cases) {
            const std::string name = std::string(fat32 ? "FAT32 " : "FAT16 ") + c.name;
            const ChainLength got = chainLength(quick.ctx.engine, c.start, c.limit);
            const ChainLength want = chainLengthStepByStep(plain.ctx.engine, c.start, c.limit);
            EXPECT_EQ(got.length, c.expected) << name;
            EXPECT_EQ(want.length, c.expected) << name;
            EXPECT_EQ(got.inDamagedArea, want.inDamagedArea) << name;
            EXPECT_EQ(got.inFdiskArea, want.inFdiskArea) << name;
            EXPECT_EQ(quick.diskPath.reads, plain.diskPath.reads) << name;
            // Each case alone too, from nothing held.
            SectorChains fresh(fat32), freshPlain(fat32);
            EXPECT_EQ(chainLength(fresh.ctx.engine, c.start, c.limit).length, c.expected) << name << " alone";
            chainLengthStepByStep(freshPlain.ctx.engine, c.start, c.limit);
            EXPECT_EQ(fresh.diskPath.reads, freshPlain.diskPath.reads) << name << " alone";
        }
        // Equal flags could also mean that both walks set none, so these checks make sure that the
        // two ranges are really met.
        SectorChains flags(fat32);
        EXPECT_TRUE(chainLength(flags.ctx.engine, 20, 100).inDamagedArea) << fat32;
        EXPECT_TRUE(chainLength(flags.ctx.engine, P - 3, 100).inFdiskArea) << fat32;
    }
}

// The chunk is the cluster size in bytes, cut at 8192. A size of 0 KB is a cluster of one 512-byte
// sector; 4 KB gives 4096 and 32 KB is cut.
TEST(ChunkSize, AtMost8192) {
    PartitionFixture f;
    const std::pair<int32_t, int32_t> cases[] = {{0, 512}, {4, 4096}, {8, 8192}, {32, 8192}, {64, 8192}};
    for (auto [kb, chunk] : cases) {
        f.layOut(8, 512, kb);
        EXPECT_EQ(chunkSize(f.ctx.layout.computed), chunk) << kb;
    }
}

// ---------------------------------------------------------- cluster reads

TEST(ReadClusterHead, ReadsTheClustersFirstSector) {
    struct Case {
        const char* name;
        int32_t fatSectors, root, clusterKB, cluster, sector;
    };
    // The head is at data start + (cluster - 2) × sectors per cluster. FAT16: 32 + 2 × 8 + 32 =
    // 80, and cluster 5 at 2 KB is 80 + 3 × 4 = 92. FAT32 has no root area: 32 + 2 × 300 = 632, so
    // cluster 3 is at 636.
    const Case cases[] = {
        {"FAT16, after the root area", 8, 512, 2, 2, 80},
        {"FAT16, later cluster", 8, 512, 2, 5, 92},
        {"FAT32, right after the FATs", 300, 2, 2, 3, 636},
    };
    for (const auto& c : cases) {
        PartitionFixture f;
        f.stamp(0, 1000);
        f.layOut(c.fatSectors, c.root, c.clusterKB);
        std::array<uint8_t, 512> got{};
        EXPECT_TRUE(readClusterHead(f.ctx.engine, c.cluster, got)) << c.name;
        EXPECT_EQ(PartitionFixture::stampOf(got.data()), uint32_t(c.sector)) << c.name;
    }
}

TEST(ReadClusterHead, FailureGivesZerosAndIsListed) {
    PartitionFixture f;
    f.stamp(0, 1000);
    f.layOut(8, 512, 2);
    f.diskPath.failing = {92};
    std::array<uint8_t, 512> got;
    // Filled with other bytes first, to show that a failure overwrites the caller's buffer with
    // zeros instead of leaving it as it was.
    got.fill(0xAA);
    EXPECT_FALSE(readClusterHead(f.ctx.engine, 5, got));
    EXPECT_EQ(got, (std::array<uint8_t, 512>{}));
    EXPECT_EQ(f.ctx.badSectors, BadSectorList{92});
    // Sector 92 is on the bad-sector list by now, and the second call fails without asking the
    // path again.
    const int reads = f.diskPath.reads;
    EXPECT_FALSE(readClusterHead(f.ctx.engine, 5, got));
    EXPECT_EQ(f.diskPath.reads, reads);
}

// The returned view points either into the path's own bytes or into spare. A caller must therefore
// read through the view, since spare stays untouched in the first case, and keep spare alive as
// long as the view is used.
TEST(ClusterHeadInPlace, WhereThePathHoldsItElseInTheSpare) {
    struct Case {
        const char* name;
        bool inPlace;  // the disk path hands sectors over in place
        int32_t fatSectors, root, clusterKB, cluster;
        int32_t sector;  // the head's; -1 when it lies past the sector numbers
        bool failing;
        bool held;  // the head lies in the path's own bytes
    };
    const Case cases[] = {
        {"held by the path", true, 8, 512, 2, 5, 92, false, true},
        {"a path with nothing in place", false, 8, 512, 2, 5, 92, false, false},
        {"an unreadable head", true, 8, 512, 2, 5, 92, true, false},
        // Sector 2^32 + 760, which must not wrap to 760.
        {"a head past the sector numbers", true, 300, 2, 64, 33554435, -1, false, false},
    };
    for (const Case& c : cases) {
        PartitionFixture f;
        f.stamp(0, 1000);
        f.layOut(c.fatSectors, c.root, c.clusterKB);
        f.diskPath.handsOverInPlace = c.inPlace;
        if (c.failing) f.diskPath.failing = {c.sector};
        std::array<uint8_t, 512> spare;
        spare.fill(0xAA);
        const ConstSectorBuffer head = clusterHeadInPlace(f.ctx.engine, c.cluster, spare);
        // The path is asked one time for the head's sector; a head past the sector numbers is
        // turned down before the path is asked.
        EXPECT_EQ(f.diskPath.inPlaceAsked, c.sector < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.sector})
            << c.name;
        if (c.held) {
            EXPECT_EQ(head.data(), f.sectorBytes(c.sector)) << c.name;
            EXPECT_EQ(spare[0], 0xAA) << c.name << ": the spare is left alone";
            continue;
        }
        EXPECT_EQ(head.data(), spare.data()) << c.name;
        if (c.failing || c.sector < 0) {
            EXPECT_EQ(spare, (std::array<uint8_t, 512>{})) << c.name;
        } else {
            EXPECT_EQ(PartitionFixture::stampOf(spare.data()), uint32_t(c.sector)) << c.name;
        }
        EXPECT_EQ(f.ctx.badSectors.size(), c.failing ? 1u : 0u) << c.name << ": listed by the read as usual";
    }
}

// A path that hands the chunk over in place is asked once for all of it and
// gives the same bytes as the sector-by-sector read.
TEST(ReadClusterChunk, ReadsTheChunksSectorsInOrder) {
    struct Case {
        const char* name;
        int32_t fatSectors, root, clusterKB, cluster, chunkBytes, chunkIndex, firstSector;
    };
    // Chunk numbers start at 1, so a chunk begins at the cluster's first sector + (index - 1) ×
    // chunk bytes / 512. For cluster 3 at 16 KB, chunk 2: 80 + 32 + 16 = 128. Cluster 1 is the
    // FAT16 root, which starts at 48.
    const Case cases[] = {
        {"second chunk of the FAT16 root", 8, 512, 0, 1, 8192, 2, 48 + 16},
        {"first chunk of the FAT16 root", 8, 512, 0, 1, 8192, 1, 48},
        {"second chunk of a 16 KB cluster", 8, 512, 16, 3, 8192, 2, 80 + 32 + 16},
        {"whole 2 KB cluster", 8, 512, 2, 4, 2048, 1, 80 + 8},
        {"FAT32 cluster 2", 300, 2, 4, 2, 4096, 1, 632},
    };
    for (const auto& c : cases) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "handed over in place" : "sector by sector");
            PartitionFixture f;
            f.stamp(0, 1000);
            f.layOut(c.fatSectors, c.root, c.clusterKB);
            f.diskPath.handsOverInPlace = inPlace;
            // Larger than a chunk and filled with AAh: the call must cut the vector to the chunk
            // size and overwrite its bytes.
            std::vector<uint8_t> got(20000, 0xAA);
            EXPECT_TRUE(readClusterChunk(f.ctx.engine, c.cluster, c.chunkBytes, c.chunkIndex, got)) << c.name;
            ASSERT_EQ(got.size(), size_t(c.chunkBytes)) << c.name;
            for (int32_t k = 0; k < c.chunkBytes / 512; ++k) {
                const uint8_t* sector = got.data() + size_t(k) * 512;
                EXPECT_TRUE(std::equal(sector, sector + 512, f.sectorBytes(c.firstSector + k))) << c.name << " " << k;
            }
            // The path is asked in both runs, for the first sector and the count of the whole
            // chunk; if it gives nothing in place, the read by sectors follows.
            EXPECT_EQ(f.diskPath.inPlaceAsked, std::vector<int32_t>{c.firstSector}) << c.name;
            EXPECT_EQ(f.diskPath.inPlaceCounts, std::vector<int>{c.chunkBytes / 512}) << c.name;
            if (inPlace) {
                EXPECT_EQ(f.diskPath.reads, 0) << c.name << ": nothing read sector by sector";
            }
        }
    }
}

// The in-place try of a chunk with a failing sector gives nothing; the read
// sector by sector that follows answers exactly as without the try.
TEST(ReadClusterChunk, FailedSectorBecomesZerosAndTheRestIsRead) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "handed over in place" : "sector by sector");
        PartitionFixture f;
        f.stamp(0, 1000);
        f.layOut(8, 512, 2);  // cluster 4 at 88-91
        f.diskPath.failing = {89};
        f.diskPath.handsOverInPlace = inPlace;
        std::vector<uint8_t> got;
        // False means that some sector failed, not that the buffer is useless: the other three
        // sectors are in their places.
        EXPECT_FALSE(readClusterChunk(f.ctx.engine, 4, 2048, 1, got));
        ASSERT_EQ(got.size(), 2048u);
        EXPECT_EQ(PartitionFixture::stampOf(got.data()), 88u);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 512, f.sectorBytes(88)));
        EXPECT_TRUE(std::all_of(got.begin() + 512, got.begin() + 1024, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::equal(got.begin() + 1024, got.end(), f.sectorBytes(90)));
        EXPECT_EQ(f.diskPath.inPlaceAsked, std::vector<int32_t>{88});
        EXPECT_EQ(f.ctx.badSectors, BadSectorList{89}) << "listed once, by the read sector by sector";
    }
}

// The sector number needs more than 32 bits: 632 + (33554435 - 2) × 128 = 4294968056. Sector 760
// is stamped and readable, so a wrapped number would succeed with the data of another cluster.
TEST(ReadClusterChunk, ClusterBeyondTheSectorRangeFailsInsteadOfWrapping) {
    PartitionFixture f;
    f.stamp(0, 1000);
    f.layOut(300, 2, 64);  // FAT32, data start 632, 128 sectors a cluster
    // Its first sector is 2^32 + 760: taken modulo 2^32 it would be sector 760.
    const int32_t cluster = 33554435;
    std::vector<uint8_t> got;
    EXPECT_FALSE(readClusterChunk(f.ctx.engine, cluster, 8192, 1, got));
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t b) { return b == 0; }));
    std::array<uint8_t, 512> head{};
    EXPECT_FALSE(readClusterHead(f.ctx.engine, cluster, head));
    EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](uint8_t b) { return b == 0; }));
}

// ---------------------------------------------------- cluster adjustment

TEST(AdjustCluster, TranslatesFromTheOlderLayout) {
    struct Case {
        const char* name;
        // adjustClusters packs two values: the last digit is the power of two for the old sectors
        // per cluster, the digits before it are the old data start. 20483 is start 2048 with 2^3 =
        // 8 sectors, so old cluster 10 is at 2048 + 8 × 8 = 2112 and becomes (2112 - 2048) / 4 + 2
        // = 18.
        int32_t adjustClusters, rootEntries, cluster, expected;
    };
    // Current layout: data start 2048 (+ root area), 4 sectors per cluster.
    const Case cases[] = {
        {"old start 2048, 8 sectors per cluster", 20483, 0, 10, 18},  // old cluster 10 at 2112
        {"negative value, same layout", -20483, 0, 10, 18},
        {"cluster 2 maps onto the data start", 20482, 0, 2, 2},
        {"half rounds down to even", 20502, 0, 2, 2},    // (2050 - 2048) / 4 + 2 = 2.5
        {"half rounds up to even", 20542, 0, 2, 4},      // (2054 - 2048) / 4 + 2 = 3.5
        {"value 0: old layout had no root area", 0, 512, 20, 12},  // (72 - 32) / 4 + 2
        {"too large to translate", 20483, 0, 10000000, 0},
        {"one below the bound", 20482, 0, 9999999, 9999999},
    };
    for (const auto& c : cases) {
        PartitionFixture f;
        PartitionLayout& l = f.ctx.layout;
        l.computed.fatStart = 32;
        l.computed.fatCount = 2;
        l.computed.fatSizeSectors = 1008;
        l.computed.sectorsPerCluster = 4;
        l.computed.rootEntries = static_cast<int16_t>(c.rootEntries);
        // 512 root entries take 32 sectors, which moves the current data start from 2048 to 2080.
        // The older layout starts at 2048, so its cluster 20 at 2120 is now (2120 - 2080) / 4 + 2
        // = 12.
        l.computed.rootDirSectors = c.rootEntries / ROOT_ENTRIES_PER_SECTOR;
        l.args.adjustClusters = c.adjustClusters;
        EXPECT_EQ(adjustCluster(f.ctx.layout, c.cluster), c.expected) << c.name;
    }
}

// ---------------------------------------------------- subdirectory check

TEST(VerifySubdirectory, FollowsTheDotEntries) {
    // The . entry must name the child itself and the .. entry its parent, where the root as parent
    // is written as 0. With adjustment an entry is translated before it is compared: 37 becomes 5
    // and 39 becomes 7, while a .. of 0 still means the root.
    struct Case {
        const char* name;
        bool fat32, adjust;
        int32_t parent, child, dot, dotdot;
        bool expected;
    };
    // FAT16 root is cluster 1, FAT32 root cluster 2; adjustment maps c to c - 32.
    const Case cases[] = {
        {"below the root", false, false, 1, 5, 5, 0, true},
        {"the root accepts only .. of 0", false, false, 1, 5, 5, 7, false},
        {"below a subdirectory", false, false, 7, 5, 5, 7, true},
        {".. names another parent", false, false, 8, 5, 5, 7, false},
        {". names another cluster", false, false, 7, 5, 6, 7, false},
        {".. of 0 below a subdirectory", false, false, 7, 5, 5, 0, false},
        {"child 1", false, false, 7, 1, 1, 7, false},
        {"child beyond the last cluster", false, false, 7, 2048, 2048, 7, false},
        {"FAT32 root cluster", true, false, 2, 5, 5, 0, true},
        {"adjusted entries", false, true, 7, 5, 37, 39, true},
        {"adjusted entries without adjustment", false, false, 7, 5, 37, 39, false},
        {"adjusted . below the root", false, true, 1, 5, 37, 0, true},
    };
    for (const auto& c : cases) {
        PartitionFixture f;
        f.layOut(8, c.fat32 ? 0 : 512);  // data at 80 or 48, one sector per cluster
        f.ctx.layout.options.adjustClustersOn = c.adjust;
        // Child 1 and child 2048 have no data sector in this layout, whose last cluster is 2047,
        // so no dot entries are written for them and the check must still refuse them.
        if (c.child >= 2 && c.child <= f.ctx.layout.computed.lastCluster) {
            uint8_t* head = f.sectorBytes(firstSectorOfCluster(f.ctx.layout.computed, c.child));
            const test::Slot dot = test::shortSlot(".          ", ATTR_DIRECTORY, uint32_t(c.dot));
            const test::Slot dotdot = test::shortSlot("..         ", ATTR_DIRECTORY, uint32_t(c.dotdot));
            std::copy(dot.begin(), dot.end(), head);
            std::copy(dotdot.begin(), dotdot.end(), head + 32);
        }
        const int32_t rootCluster = c.fat32 ? 2 : 1;
        EXPECT_EQ(verifySubdirectory(f.ctx.engine, c.parent, c.child, rootCluster), c.expected) << c.name;
    }
}

// A head that cannot be read counts as no match, even though the sector on the disk holds a
// fitting . entry.
TEST(VerifySubdirectory, UnreadableHeadFails) {
    PartitionFixture f;
    f.layOut(8, 512);
    uint8_t* head = f.sectorBytes(firstSectorOfCluster(f.ctx.layout.computed, 5));
    const test::Slot dot = test::shortSlot(".          ", ATTR_DIRECTORY, 5);
    std::copy(dot.begin(), dot.end(), head);
    f.diskPath.failing = {firstSectorOfCluster(f.ctx.layout.computed, 5)};
    EXPECT_FALSE(verifySubdirectory(f.ctx.engine, 1, 5, 1));
}

}  // namespace
}  // namespace salvor
