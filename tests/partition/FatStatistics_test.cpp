/*
 * Checks the counting of chain ends and links in a FAT, first on single sectors handed to
 * countFatSector, then through countFatEntries on a six-sector disk image in memory. The image
 * tests fill the layout's fields by hand instead of computing them, and the disk's size is set to
 * match the image. Together they fix which entries count, that one FAT copy is read, and that
 * neither an oversized FAT nor a range shift leads to reads past the disk.
 */
#include "partition/FatStatistics.h"

#include <gtest/gtest.h>

#include <array>

#include "app/RunContext.h"
#include "support/Fakes.h"

namespace salvor {
namespace {

// Members are initialised in the order declared, so files has to come before host, and host and
// disk before ctx, which is built from both.
struct StatisticsHarness : test::FakeHostServices {
    test::NoFiles files;
    Host host = hostWith(files);
    test::MemoryDiskPath disk;
    RunContext ctx{host, disk};
};

// ------------------------------------------------------------ FAT statistics

std::array<uint8_t, 512> fat16Sector(std::initializer_list<uint16_t> entries) {
    std::array<uint8_t, 512> sector{};
    int at = 0;
    for (uint16_t e : entries) {
        sector[at] = uint8_t(e);
        sector[at + 1] = uint8_t(e >> 8);
        at += 2;
    }
    return sector;
}

std::array<uint8_t, 512> fat32Sector(std::initializer_list<uint32_t> entries) {
    std::array<uint8_t, 512> sector{};
    int at = 0;
    for (uint32_t e : entries) {
        for (int i = 0; i < 4; ++i) sector[at + i] = uint8_t(e >> (8 * i));
        at += 4;
    }
    return sector;
}

// Any entry that is neither free, bad nor an end counts as a link, even an odd one: in the first
// case 0x0005 and 0xFFF9 are the two links. With first set, two entries are passed over before
// counting, so FFF8 and the first FFFF of the second case leave one end and one link.
TEST(CountFatSector, ClassifiesEntriesOfEachWidth) {
    struct Case {
        const char* name;
        std::array<uint8_t, 512> sector;
        bool fourByte;
        bool first;
        int32_t ends;
        int32_t links;
    };
    const Case cases[] = {
        {"FAT16 ends are FFFF and FFF8, bad and free are not counted",
         fat16Sector({0xFFFF, 0xFFF8, 0xFFF7, 0x0000, 0x0005, 0xFFF9}), false, false, 2, 2},
        {"FAT16 first sector skips the two reserved entries",
         fat16Sector({0xFFF8, 0xFFFF, 0xFFFF, 0x0004}), false, true, 1, 1},
        {"FAT32 ends, with the upper bits not masked",
         fat32Sector({0x0FFFFFFF, 0x0FFFFFF8, 0xFFFFFFF8, 0xFFFFFFFF, 0x0FFFFFF7, 0x00000003}), true, false, 3, 2},
        {"FAT32 first sector skips the two reserved entries",
         fat32Sector({0x0FFFFFF8, 0x0FFFFFFF, 0x0FFFFFFF, 0x00000000}), true, true, 1, 0},
        {"FAT16 sector full of links", [] {
             std::array<uint8_t, 512> s{};
             // Each pair of bytes reads as 0x0101, an ordinary link, and 512 / 2 gives the 256
             // expected.
             s.fill(0x01);
             return s;
         }(), false, false, 0, 256},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so no counts carry over from the one before.
        FatStatistics stats;
        countFatSector(c.sector, c.fourByte, c.first, stats);
        EXPECT_EQ(stats.fatChainEnds, c.ends) << c.name;
        EXPECT_EQ(stats.fatLinks, c.links) << c.name;
    }
}

TEST(CountFatEntries, CountsEveryEntryOfOneCopyIncludingThoseBeyondTheLastCluster) {
    StatisticsHarness h;
    // A FAT16 of two sectors at sector 1; the second copy differs and must not
    // be counted as well.
    h.disk.image.assign(6 * 512, 0);
    // After the two reserved entries this gives one link (3) and one end; 0xFFF7 marks a bad
    // cluster and is not counted.
    auto first = fat16Sector({0xFFF8, 0xFFFF, 3, 0xFFFF, 0xFFF7});
    // Not the FAT's first sector, so its opening 0xFFFF counts: two ends and one link, making 3
    // and 2 in total.
    auto second = fat16Sector({0xFFFF, 7, 0xFFF8});
    std::copy(first.begin(), first.end(), h.disk.image.begin() + 512);
    std::copy(second.begin(), second.end(), h.disk.image.begin() + 1024);
    // Sectors 3 and 4 repeat the same bytes as the second copy; reading them too would push both
    // totals over the expected ones.
    std::copy(first.begin(), first.end(), h.disk.image.begin() + 1536);
    std::copy(second.begin(), second.end(), h.disk.image.begin() + 2048);
    PartitionLayout& layout = h.ctx.layout;
    layout.computed.partitionStart = 0;
    layout.computed.reservedSectors = 1;
    layout.computed.fatStart = 1;
    layout.computed.fatSizeSectors = 2;
    layout.args.fatSizeArg = 2;
    layout.options.fatCopy = FatCopy::first;
    // Entries from 256 on, those of the second sector, lie beyond this cluster and still have to
    // be counted.
    layout.computed.lastCluster = 3;
    h.ctx.disk = DiskInfo{DiskId::bios(1), 1, 1, 6, 6};

    FatStatistics stats = countFatEntries(h.ctx.partition, h.ctx.fatCache.goodSectors);
    EXPECT_EQ(stats.fatChainEnds, 3);
    EXPECT_EQ(stats.fatLinks, 2);
}

TEST(CountFatEntries, AFatReachingPastTheDiskIsCountedUpToItsEnd) {
    StatisticsHarness h;
    h.disk.image.assign(6 * 512, 0);
    auto sector = fat32Sector({0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF});
    // Sector 4 is inside the FAT but is not its first sector, so all three marks count.
    std::copy(sector.begin(), sector.end(), h.disk.image.begin() + 4 * 512);
    PartitionLayout& layout = h.ctx.layout;
    layout.computed.reservedSectors = 1;
    layout.computed.fatStart = 1;
    layout.computed.fatSizeSectors = 200000000;
    layout.args.fatSizeArg = 200000000;
    layout.options.fatCopy = FatCopy::first;
    h.ctx.disk = DiskInfo{DiskId::bios(1), 1, 1, 6, 6};

    FatStatistics stats = countFatEntries(h.ctx.partition, h.ctx.fatCache.goodSectors);
    EXPECT_EQ(stats.fatChainEnds, 3) << "the one sector with end marks, counted once";
    // Holds only if entries are read as four bytes: in two-byte steps each mark would also yield
    // 0x0FFF, a link.
    EXPECT_EQ(stats.fatLinks, 0);
    // One failed read for each of the claimed 200000000 sectors would swamp this list; the count
    // has to stop at the disk's end.
    EXPECT_LT(h.ctx.badSectors.size(), 10u);
}

TEST(CountFatEntries, UnderTheRangeShiftOnlySectorsThatLandOnTheDiskAreReadAndCounted) {
    StatisticsHarness h;
    h.disk.image.assign(6 * 512, 0);
    auto ends = fat32Sector({0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF});
    // The only sector with marks. Sectors 1 and 4 are read in place and hold zeros, so each visit
    // to sector 5 shows up as three ends.
    std::copy(ends.begin(), ends.end(), h.disk.image.begin() + 5 * 512);
    PartitionLayout& layout = h.ctx.layout;
    layout.computed.reservedSectors = 1;
    layout.computed.fatStart = 1;
    layout.computed.fatSizeSectors = 1000;
    layout.args.fatSizeArg = 1000;
    layout.options.fatCopy = FatCopy::first;
    // Sectors 2 and 3 are read 3 further on: 2 at 5, the last sector; 3 at 6, past the end.
    layout.options.adjustOn = true;
    layout.computed.adjustFromSector = 2;
    layout.computed.adjustToSector = 3;
    layout.computed.adjustAmount = 3;
    h.ctx.disk = DiskInfo{DiskId::bios(1), 1, 1, 6, 6};

    FatStatistics stats = countFatEntries(h.ctx.partition, h.ctx.fatCache.goodSectors);
    EXPECT_EQ(stats.fatChainEnds, 6) << "sector 5 counted twice: as itself and for sector 2, and nothing else";
    EXPECT_EQ(stats.fatLinks, 0);
    EXPECT_TRUE(h.ctx.badSectors.empty()) << "no read past the end of the disk";
}

TEST(CountFatEntries, AShiftPastTheDiskLeavesOnlyTheUnshiftedSectors) {
    StatisticsHarness h;
    h.disk.image.assign(6 * 512, 0);
    auto ends = fat32Sector({0x0FFFFFFF});
    // A mark in every FAT sector on the disk makes a wrong read visible: counting 3, 4 and 5 in
    // place would give 4 ends instead of 1.
    for (int s = 1; s < 6; ++s) std::copy(ends.begin(), ends.end(), h.disk.image.begin() + s * 512);
    PartitionLayout& layout = h.ctx.layout;
    layout.computed.reservedSectors = 1;
    layout.computed.fatStart = 1;
    layout.computed.fatSizeSectors = 999999999;
    layout.args.fatSizeArg = 999999999;
    layout.options.fatCopy = FatCopy::first;
    layout.options.adjustOn = true;
    layout.computed.adjustFromSector = 3;
    // Beyond the FAT's last sector, so everything from sector 3 on is shifted, and 3 + 100 is
    // already off the disk.
    layout.computed.adjustToSector = 2000000000;
    layout.computed.adjustAmount = 100;
    h.ctx.disk = DiskInfo{DiskId::bios(1), 1, 1, 6, 6};

    FatStatistics stats = countFatEntries(h.ctx.partition, h.ctx.fatCache.goodSectors);
    EXPECT_EQ(stats.fatChainEnds, 1) << "sectors 1 and 2 only, and the first skips its two reserved entries";
    EXPECT_TRUE(h.ctx.badSectors.empty());
}

// ------------------------------------------------------------------ summary

}  // namespace
}  // namespace salvor
