#include "partition/PartitionExtent.h"

#include <gtest/gtest.h>

namespace salvor {
namespace {

DiskInfo geometry(int32_t cylinders, int32_t heads = 255, int32_t sectors = 63) {
    DiskInfo disk;
    disk.cylinders = cylinders;
    disk.heads = heads;
    disk.sectorsPerTrack = sectors;
    return disk;
}

TEST(PartitionExtent, FromThePartitionsFirstSectorToTheLastSectorOfItsLastCluster) {
    struct Case {
        const char* name;
        PartitionNumbers numbers;
        DiskInfo disk;
        SectorExtent extent;
    };
    const Case CASES[] = {
        // start 63, FAT at 64, data at 64 + 2 × 200 + 512 / 16 = 496; 200 × 256 − 2 clusters of 8 sectors
        {"FAT16, as many clusters as the FAT holds", {0, 1, 2, 200, 4, 512}, geometry(100), {63, 496 + 51198 * 8 - 1}},
        // start 2 × 16065, FAT 32 sectors on, data after two FATs; 1000 × 128 − 2 clusters
        {"FAT32", {2, 0, 33, 1000, 4, 2}, geometry(100), {32130, 32162 + 2000 + 127998 * 8 - 1}},
        // 32130 − 64 − 512 clusters of one sector to the disk's end; the root area is not taken off
        {"cut off at the disk's end", {0, 1, 2, 256, 0, 512}, geometry(2), {63, 608 + 31554 - 1}},
        {"no cluster fits: the FATs and the root", {0, 1, 2, 200, 4, 512}, geometry(0), {63, 495}},
        // 1440 sectors; data at 58 + 2 × 9 + 224 / 16 = 90; (1440 − 58 − 18) \ 2 clusters of 2 sectors
        {"one head, four reserved sectors", {3, 0, 5, 9, 1, 224}, geometry(80, 1, 18), {54, 90 + 682 * 2 - 1}},
    };
    for (const Case& c : CASES) {
        std::optional<SectorExtent> extent = partitionExtent(c.numbers, c.disk);
        ASSERT_TRUE(extent) << c.name;
        EXPECT_EQ(*extent, c.extent) << c.name << ": " << extent->first << " to " << extent->last;
    }
}

TEST(PartitionExtent, NoExtentWithoutHeadsOrSectors) {
    EXPECT_FALSE(partitionExtent({0, 1, 2, 200, 4, 512}, geometry(100, 0, 63)));
    EXPECT_FALSE(partitionExtent({0, 1, 2, 200, 4, 512}, geometry(100, 255, 0)));
}

}  // namespace
}  // namespace salvor
