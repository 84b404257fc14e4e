/*
 * Checks how findLayouts turns FAT starts and directory heads into candidate layouts, and how
 * rankLayouts orders them. Most tests place file systems by hand in a Records, whose layouts()
 * sorts the records, searches a disk of DISK sectors and ranks the result, so found[0] is the best
 * candidate. Heads are placed by the arithmetic of the layout under test, so a test states a
 * layout and expects to get it back. The last two tests call rankLayouts and searchClusterCount
 * directly.
 */
#include "locate/LocateLayouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>

#include "locate/LocateSectors.h"

namespace salvor {
namespace {

constexpr int64_t DISK = 1'000'000;
constexpr uint8_t W16 = FAT_START_16, W32 = FAT_START_32;

/// The records a pass would keep for file systems placed by hand.
class Records {
public:
    void fatStart(int32_t sector, uint8_t widths, uint64_t hash) { records_.fatStarts.push_back({sector, widths, hash}); }
    /// Both copies of a FAT.
    void fatPair(int32_t first, int32_t fatSectors, uint8_t widths, uint64_t hash) {
        fatStart(first, widths, hash);
        fatStart(first + fatSectors, widths, hash);
    }
    /// Directories whose "." names each cluster, where a layout with this data
    /// start and cluster size puts them.
    void heads(int32_t dataStart, int32_t sectorsPerCluster, std::initializer_list<int32_t> clusters, uint16_t date = 0) {
        // Clusters count from 2, so cluster 2 lies at the data start. With data at 2200 and 8
        // sectors per cluster, cluster 10 lands on 2200 + 8 * 8 = 2264.
        for (int32_t c : clusters) headAt(dataStart + (c - 2) * sectorsPerCluster, c, date);
    }
    void headAt(int32_t sector, int32_t cluster, uint16_t date = 0) { records_.heads.push_back({sector, cluster, date}); }

    // The search is given records in sector order, as a pass records them, while tests may place
    // them in any order. The stable sort leaves records of one sector as they were placed. Ranking
    // comes last, so callers may take found[0] as the best.
    std::vector<LayoutCandidate> layouts() {
        auto bySector = [](const auto& a, const auto& b) { return a.sector < b.sector; };
        std::stable_sort(records_.fatStarts.begin(), records_.fatStarts.end(), bySector);
        std::stable_sort(records_.heads.begin(), records_.heads.end(), bySector);
        std::vector<LayoutCandidate> found = findLayouts(records_, DISK);
        rankLayouts(found);
        return found;
    }

private:
    LocateRecords records_;
};

// fitting counts the heads whose "." names the cluster the layout has at that sector; misfits
// counts heads inside the data area that name another one or lie between cluster starts.
struct Expected {
    int32_t fatStart, fatSectors, sectorsPerCluster, dataStart, rootEntries;
    bool oneFatCopy;
    int32_t fitting, misfits;
};

// Uses EXPECT throughout, so one wrong number does not hide the others; name tells which table row
// failed.
void expectLayout(const LayoutCandidate& c, const Expected& e, const char* name) {
    EXPECT_EQ(c.fatStart, e.fatStart) << name;
    EXPECT_EQ(c.fatSectors, e.fatSectors) << name;
    EXPECT_EQ(c.sectorsPerCluster, e.sectorsPerCluster) << name;
    EXPECT_EQ(c.dataStart, e.dataStart) << name;
    EXPECT_EQ(c.rootEntries, e.rootEntries) << name;
    EXPECT_EQ(c.oneFatCopy, e.oneFatCopy) << name;
    EXPECT_EQ(c.fittingHeads, e.fitting) << name;
    EXPECT_EQ(c.misfitHeads, e.misfits) << name;
}

TEST(FindLayouts, OneFileSystemGivesItsNumbers) {
    struct Case {
        const char* name;
        void (*place)(Records&);
        Expected expected;
    };
    const Case cases[] = {
        {"FAT32 pair: the data follows the second copy",
         [](Records& r) {
             // 1000 + 2 * 600 = 2200: the data begins right after the second copy, which leaves no
             // room for a fixed root and gives 0 root entries.
             r.fatPair(1000, 600, W32, 7);
             r.heads(2200, 8, {3, 4, 10, 50});
         },
         {1000, 600, 8, 2200, 0, false, 4, 0}},
        {"FAT32 with clusters of one sector",
         [](Records& r) {
             r.fatPair(2080, 4000, W32, 7);
             r.heads(10080, 1, {3, 9, 200});
         },
         {2080, 4000, 1, 10080, 0, false, 3, 0}},
        {"FAT16 with the usual 512 root entries",
         [](Records& r) {
             // The FATs end at 100 + 2 * 200 = 500. A root of 512 entries of 32 bytes takes 32
             // sectors, so the data starts at 532.
             r.fatPair(100, 200, W16, 9);
             r.heads(532, 4, {2, 3, 7});
         },
         {100, 200, 4, 532, 512, false, 3, 0}},
        {"FAT16 with 1024 root entries",
         [](Records& r) {
             // 1024 root entries take 64 sectors, so the data starts at 500 + 64 = 564.
             r.fatPair(100, 200, W16, 9);
             r.heads(564, 64, {2, 5, 6, 40});
         },
         {100, 200, 64, 564, 1024, false, 4, 0}},
        {"FAT16 start that reads as both widths",
         [](Records& r) {
             // The start allows both widths, but the FATs end at 64 + 2 * 20 = 104 and the heads
             // fit data at 136, which leaves the 32 sectors of a 512-entry root.
             r.fatPair(64, 20, W16 | W32, 9);
             r.heads(136, 8, {3, 4});
         },
         {64, 20, 8, 136, 512, false, 2, 0}},
        {"FAT32 whose second copy is gone",
         [](Records& r) {
             // Without a second start the distance between copies is unknown, yet the heads still
             // fix the rest: clusters 3 and 4 lie 8 sectors apart, which puts the data at 2200,
             // and (2200 - 1000) / 2 = 600 sectors per FAT.
             r.fatStart(1000, W32, 7);
             r.heads(2200, 8, {3, 4, 10, 50});
         },
         {1000, 600, 8, 2200, 0, true, 4, 0}},
        {"FAT16 whose second copy is gone: the usual root",
         [](Records& r) {
             // One start leaves the split between FATs and root open: 532 - 100 = 432 sectors.
             // With the 32 sectors of a 512-entry root, 400 remain for two FATs of 200.
             r.fatStart(100, W16, 9);
             r.heads(532, 4, {3, 5, 9});
         },
         {100, 200, 4, 532, 512, true, 3, 0}},
        {"heads of another layout in the data area are misfits",
         [](Records& r) {
             r.fatPair(1000, 600, W32, 7);
             r.heads(2200, 8, {3, 4, 10, 50});
             // 163 sectors into the data is no multiple of 8, so this head lies inside a cluster.
             r.headAt(2200 + 8 * 20 + 3, 22);
             // This one is at a cluster start, but the cluster there is 32, not the 31 it names.
             r.headAt(2200 + 8 * 30, 31);
         },
         {1000, 600, 8, 2200, 0, false, 4, 2}},
    };
    for (const Case& c : cases) {
        Records records;
        c.place(records);
        std::vector<LayoutCandidate> found = records.layouts();
        ASSERT_FALSE(found.empty()) << c.name;
        expectLayout(found[0], c.expected, c.name);
    }
}

// A FAT of more than 256 sectors is taken to hold 4-byte entries, so FAT16 starts 257 sectors
// apart cannot be two copies of one FAT. A layout may still come from one start alone, but then it
// must be FAT16.
TEST(FindLayouts, TheFatSizeDecidesTheWidthAsInASearch) {
    Records records;
    records.fatPair(1000, 257, W16, 7);
    // Heads that would fit either way of reading the root.
    for (int32_t root : {0, 32}) records.heads(1000 + 2 * 257 + root, 4, {3, 4, 5});
    for (const LayoutCandidate& layout : records.layouts()) {
        EXPECT_TRUE(layout.oneFatCopy) << "FAT16 starts 257 sectors apart are no pair";
        EXPECT_FALSE(layout.fat32());
    }
}

TEST(FindLayouts, AFat32WithASmallFatIsSearchedWithRootZero) {
    // 256 is the largest FAT size that is still read as FAT16.
    for (int32_t fatSectors : {1, 64, 256}) {
        Records records;
        records.fatPair(1000, fatSectors, W32, 7);
        // Heads that would fit either way of reading the root.
        for (int32_t root : {0, 32}) records.heads(1000 + 2 * fatSectors + root, 4, {3, 4, 5});
        std::vector<LayoutCandidate> found = records.layouts();
        ASSERT_FALSE(found.empty()) << fatSectors;
        EXPECT_TRUE(found[0].smallFat32) << fatSectors;
        EXPECT_FALSE(found[0].fat32()) << "the search reads a FAT of this size as FAT16";
        // The heads placed for root 32 lie 32 sectors, or 8 clusters, further on, so they are the
        // 3 misfits here. A layout with that root would have none, since the other heads lie
        // before its data, and would rank first if the search offered it.
        expectLayout(found[0], {1000, fatSectors, 4, 1000 + 2 * fatSectors, 0, false, 3, 3}, "data after the FATs");
    }
}

// A FAT pair gives the FAT size but says nothing of the cluster size, so it makes no layout by
// itself.
TEST(FindLayouts, NoHeadsNoLayout) {
    Records records;
    records.fatPair(1000, 600, W32, 7);
    EXPECT_TRUE(records.layouts().empty());
}

TEST(FindLayouts, TwoFileSystemsBothWithTheMoreDirectoriesFirst) {
    Records records;
    // Fresh FATs begin alike, so the copies of both share one hash.
    records.fatPair(64, 100, W16, 5);
    records.heads(64 + 200 + 32, 4, {2, 3, 4});
    records.fatPair(300000, 1000, W32, 5);
    records.heads(302000, 16, {3, 4, 5, 6, 7, 8});
    std::vector<LayoutCandidate> found = records.layouts();
    // Other pairings of the four equal hashes may add candidates; only the first two places are
    // fixed.
    ASSERT_GE(found.size(), 2u);
    expectLayout(found[0], {300000, 1000, 16, 302000, 0, false, 6, 0}, "second partition, more directories");
    expectLayout(found[1], {64, 100, 4, 296, 512, false, 3, 0}, "first partition");
}

TEST(FindLayouts, TheNewestDateComesFromTheFittingHeads) {
    Records records;
    records.fatPair(1000, 600, W32, 7);
    records.heads(2200, 8, {3}, 0x2A21);
    records.heads(2200, 8, {4}, 0x3A21);
    // Sector 2441 is off the cluster grid. Its date is the highest of the three, so it would win
    // if misfits counted.
    records.headAt(2200 + 8 * 30 + 1, 31, 0x5000);  // a misfit
    std::vector<LayoutCandidate> found = records.layouts();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].newestDate, 0x3A21);
}

// The 100,000 starts share one hash and would make about 5 billion pairs, so the test also shows
// that the search does not run through them without a limit.
TEST(FindLayouts, ThousandsOfPatternSectorsAndFakeHeadsEndAndKeepTheRealLayoutFirst) {
    Records records;
    records.fatPair(1000, 600, W32, 7);
    for (int32_t c = 3; c < 300; ++c) records.heads(2200, 8, {c});
    // A region of F8 FF FF FF sectors that all read as the same FAT16 start,
    // and fake heads with random clusters among them.
    for (int32_t s = 500000; s < 600000; ++s) records.fatStart(s, W16, 99);
    std::mt19937 random(3);
    // None of these can fit the real layout by chance: at sector 500000 it has cluster (500000 -
    // 2200) / 8 + 2 = 62227, far above the 4999 a fake head can name. So the count below is
    // exactly the 297 heads for clusters 3 to 299.
    for (int i = 0; i < 20000; ++i) records.headAt(int32_t(500000 + random() % 200000), int32_t(random() % 5000));
    std::vector<LayoutCandidate> found = records.layouts();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].fatStart, 1000);
    EXPECT_EQ(found[0].sectorsPerCluster, 8);
    EXPECT_EQ(found[0].fittingHeads, 297) << "the fake heads inside its data area are its misfits";
}

TEST(RankLayouts, FittingHeadsThenTwoCopiesThenAgreeingCopiesThenFewerMisfits) {
    // fatStart serves only as a label here, so the ranked order can be read back as a list of
    // numbers.
    auto layout = [](int32_t fatStart, int32_t fitting, int32_t misfits, bool oneCopy, int32_t equal, int32_t differing) {
        LayoutCandidate c;
        c.fatStart = fatStart;
        c.fittingHeads = fitting;
        c.misfitHeads = misfits;
        c.oneFatCopy = oneCopy;
        c.equalFatSectors = equal;
        c.differingFatSectors = differing;
        return c;
    };
    std::vector<LayoutCandidate> layouts = {
        layout(1, 5, 0, false, 100, 0),   // fewest fitting
        layout(2, 6, 0, true, 0, 0),      // one copy
        layout(3, 6, 0, false, 10, 90),   // copies disagree
        layout(4, 6, 9, false, 90, 10),   // copies agree, misfits
        layout(5, 6, 0, false, 90, 10),   // copies agree
        layout(6, 20, 500, true, 0, 0),   // most fitting, whatever else
    };
    rankLayouts(layouts);
    std::vector<int32_t> order;
    for (const LayoutCandidate& c : layouts) order.push_back(c.fatStart);
    // 6 wins by its 20 fitting heads and 1 comes last with 5. Among those with 6 heads, one copy
    // puts 2 behind, 10 equal sectors of 100 put 3 behind 4 and 5, and 9 misfits put 4 behind 5.
    EXPECT_EQ(order, (std::vector<int32_t>{6, 5, 4, 3, 2, 1}));
}

TEST(SearchClusterCount, WhatTheFatHoldsCutAtTheDiskEnd) {
    // 200 sectors of 256 entries, less the reserved entries 0 and 1, give 51198 clusters.
    EXPECT_EQ(searchClusterCount(100, 200, 4, DISK), 200 * 256 - 2) << "FAT16 within the disk";
    // The FAT could describe 255998 clusters, but from the end of the FATs at 100 + 2 * 2000 =
    // 4100 the disk has room for only 124487 whole ones.
    EXPECT_EQ(searchClusterCount(100, 2000, 8, DISK), (DISK - 4100) / 8) << "FAT32 cut at the disk end";
    EXPECT_EQ(searchClusterCount(100, 257, 1, DISK), 257 * 128 - 2) << "257 sectors hold 4-byte entries";
}

}  // namespace
}  // namespace salvor
