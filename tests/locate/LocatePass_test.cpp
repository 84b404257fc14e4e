/*
 * Runs passOverDisk over a built FAT16 image and checks what it records, what it counts and how
 * many reads it costs. LocateDisk serves the image through a path that counts reads and fails the
 * sectors listed in path.failing; RecordedProgress keeps what the pass reports. Expected sectors
 * are asked of the same image builder, so they follow its layout. The cost is one read for each
 * run of LARGE_READ_SECTORS, plus single reads where a run failed.
 */
#include "locate/LocatePass.h"

#include <gtest/gtest.h>

#include "locate/LocateSectors.h"
#include "support/LocateDisk.h"
#include "support/RawImageBuilder.h"

namespace salvor {
namespace {

using test::LocateDisk;
using test::RawImageBuilder;

struct RecordedProgress : PassProgress {
    std::vector<int64_t> done;
    // -1 is no possible total, so a pass that reports nothing can be told from one over an empty
    // disk.
    int64_t total = -1;
    void passed(int64_t sectorsDone, int64_t sectorsTotal) override {
        done.push_back(sectorsDone);
        total = sectorsTotal;
    }
};

/// A FAT16 partition with directories at clusters 2, 3 and 5.
RawImageBuilder threeDirectories() {
    RawImageBuilder image({false, 8, 64, 512});
    image.putDotEntries(2, 0);
    image.putDotEntries(3, 2);
    image.putDotEntries(5, 0);
    image.chain({2});
    image.chain({3});
    image.chain({5});
    return image;
}

// Rounds up, as a shorter run at the end of the disk still costs a read.
int64_t readsOfAPass(int64_t sectors) { return (sectors + LARGE_READ_SECTORS - 1) / LARGE_READ_SECTORS; }

TEST(PassOverDisk, RecordsFatStartsAndDirectoryHeadsInSectorOrder) {
    RawImageBuilder image = threeDirectories();
    LocateDisk disk(image.bytes());
    RecordedProgress progress;
    LocateRecords records = passOverDisk(disk.reader, disk.disk, progress);

    ASSERT_EQ(records.fatStarts.size(), 2u);
    EXPECT_EQ(records.fatStarts[0].sector, image.fatStart());
    EXPECT_EQ(records.fatStarts[1].sector, image.fatStart() + image.fatSectors());
    EXPECT_EQ(records.fatStarts[0].hash, records.fatStarts[1].hash) << "the two copies";
    EXPECT_TRUE(records.fatStarts[0].widths & FAT_START_16);

    ASSERT_EQ(records.heads.size(), 3u);
    const int32_t clusters[] = {2, 3, 5};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records.heads[i].sector, image.firstSectorOf(clusters[i])) << i;
        EXPECT_EQ(records.heads[i].dotCluster, clusters[i]) << i;
    }
    EXPECT_EQ(records.sectorsPassed, disk.disk.totalSectors);
    EXPECT_EQ(records.sectorsUnreadable, 0);
    EXPECT_FALSE(records.fatStartsCapped || records.headsCapped);
    EXPECT_EQ(disk.path.reads, readsOfAPass(disk.disk.totalSectors)) << "large reads only";

    ASSERT_FALSE(progress.done.empty());
    EXPECT_EQ(progress.done.back(), disk.disk.totalSectors);
    EXPECT_EQ(progress.total, disk.disk.totalSectors);
    // Equal neighbours pass this check: progress may stand still but not go back.
    EXPECT_TRUE(std::is_sorted(progress.done.begin(), progress.done.end()));
}

TEST(PassOverDisk, ABadSectorCostsOneSector) {
    RawImageBuilder image = threeDirectories();
    LocateDisk disk(image.bytes());
    // The first bad sector directly follows the head of cluster 3, which must survive; the second
    // is itself the head of cluster 5, which must be lost.
    const int32_t bad = image.firstSectorOf(3) + 1, badHead = image.firstSectorOf(5);
    disk.path.failing = {bad, badHead};
    RecordedProgress progress;
    LocateRecords records = passOverDisk(disk.reader, disk.disk, progress);

    EXPECT_EQ(records.sectorsUnreadable, 2);
    ASSERT_EQ(records.heads.size(), 2u) << "the head on the bad sector is lost, its neighbour is not";
    EXPECT_EQ(records.heads[1].dotCluster, 3);
    // Whether both bad sectors share a large read depends on the image layout, so it is worked out
    // here by dividing down to the run number.
    const bool oneRun = bad / LARGE_READ_SECTORS == badHead / LARGE_READ_SECTORS;
    // The failed large reads are already in readsOfAPass; each adds one single read for every
    // sector of its run. This counts full runs, so neither bad sector may lie in a shorter last
    // one.
    const int64_t retried = (oneRun ? 1 : 2) * LARGE_READ_SECTORS;
    EXPECT_EQ(disk.path.reads, readsOfAPass(disk.disk.totalSectors) + retried) << "each failed run is read sector by sector";
}

TEST(PassOverDisk, CapsKeepTheFirstRecordsAndSaySo) {
    RawImageBuilder image = threeDirectories();
    LocateDisk disk(image.bytes());
    RecordedProgress progress;
    // The image has two FAT starts and three heads, so each limit is one too small and both flags
    // must be set.
    LocateRecords records = passOverDisk(disk.reader, disk.disk, progress, PassLimits{1, 2});
    ASSERT_EQ(records.fatStarts.size(), 1u);
    EXPECT_EQ(records.fatStarts[0].sector, image.fatStart());
    EXPECT_TRUE(records.fatStartsCapped);
    ASSERT_EQ(records.heads.size(), 2u);
    EXPECT_EQ(records.heads[1].dotCluster, 3);
    EXPECT_TRUE(records.headsCapped);
}

TEST(PassOverDisk, AnUnreadableDiskEnds) {
    RawImageBuilder image = threeDirectories();
    LocateDisk disk(image.bytes());
    // With no sector readable, the pass must still reach the end and count each one as unreadable.
    for (int32_t s = 0; s < disk.disk.totalSectors; ++s) disk.path.failing.insert(s);
    RecordedProgress progress;
    LocateRecords records = passOverDisk(disk.reader, disk.disk, progress);
    EXPECT_EQ(records.sectorsUnreadable, disk.disk.totalSectors);
    EXPECT_TRUE(records.fatStarts.empty() && records.heads.empty());
}

}  // namespace
}  // namespace salvor
