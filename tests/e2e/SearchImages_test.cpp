// Searches over images made by mkfs.fat and filled by mtools, boot sector and
// partition table wiped: every directory and entry of the tree written must
// come back, line for line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ExpectedSearchLog.h"
#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

// ------------------------------------------------------------------ layouts

struct LayoutCase {
    // Shown by SCOPED_TRACE when a check fails, so it should tell the case apart from its
    // neighbours.
    const char* name;
    int fatBits;
    int32_t sectorsPerCluster;
    DiskShape disk;
    // Counted in 512-byte sectors from the start of the disk. 63 is one track in; 16065 is 255
    // heads times 63 sectors, the first sector of the second cylinder.
    int64_t partitionStart;
};

// The FAT32 disks grow with the cluster size to stay above the limit named below. 17 cylinders
// hold 17 * 16065 = 273105 sectors; less the 63 before the partition and divided by 4, that makes
// 68260 clusters before the FATs are taken off.
const LayoutCase LAYOUTS[] = {
    {"FAT16, 512-byte clusters, partition at sector 63", 16, 1, {1, 255, 63}, 63},
    {"FAT16, 2 KB clusters, partition at a cylinder boundary", 16, 4, {3, 255, 63}, 16065},
    {"FAT16, 4 KB clusters, 16 heads from SALVOR_GEOMETRY1", 16, 8, {40, 16, 63}, 63},
    {"FAT16, 32 KB clusters, partition at sector 63", 16, 64, {17, 255, 63}, 63},
    // mtools takes a FAT32 file system of fewer than 65525 clusters for FAT16.
    {"FAT32, 512-byte clusters, partition at sector 63", 32, 1, {5, 255, 63}, 63},
    {"FAT32, 2 KB clusters, partition at sector 63", 32, 4, {17, 255, 63}, 63},
    {"FAT32, 4 KB clusters, partition at a cylinder boundary", 32, 8, {35, 255, 63}, 16065},
    {"FAT32, 32 KB clusters, partition at sector 63", 32, 64, {265, 255, 63}, 63},
};

TEST(SearchImages, EveryLayoutGivesBackTheTreeLineForLine) {
    for (const LayoutCase& c : LAYOUTS) {
        // A failed ASSERT returns from the whole test and skips the layouts still to come; a
        // failed EXPECT lets the loop go on.
        SCOPED_TRACE(c.name);
        ScratchDirectory temp("salvor-layout");
        const int32_t bytesPerCluster = c.sectorsPerCluster * 512;
        // With 512-byte clusters DATA.BIN has 1436 bytes, 100 short of three clusters, and
        // EXACT.BIN has 1024, filling two to the last byte. Seconds are even because FAT stores
        // write times in steps of two.
        const WrittenTree tree = {
            {
                {"DIR1", "2019-05-06 07:08:10"},
                {"DIR1/SUB", "2018-11-12 13:14:16"},
                {"Mixed Case Dir", "2017-01-02 03:04:06"},
            },
            {
                {"ROOTFILE.TXT", 10, "2020-02-29 23:58:58"},
                {"DIR1/file one.txt", 1000, "2021-03-04 05:06:08"},
                {"DIR1/SUB/DATA.BIN", size_t(3 * bytesPerCluster - 100), "2022-12-31 12:00:00"},
                {"DIR1/SUB/EXACT.BIN", size_t(2 * bytesPerCluster), "2022-12-31 12:00:02"},
                {"Mixed Case Dir/EMPTY.TXT", 0, "2016-06-06 06:06:06"},
            },
        };
        std::string error;
        MkfsRequest request{c.fatBits, c.sectorsPerCluster, c.disk, c.partitionStart};
        std::optional<MkfsImage> image = MkfsImage::create(temp / "disk.img", request, error);
        ASSERT_TRUE(image) << error;
        ASSERT_TRUE(writeTree(*image, temp / "tree", tree, error)) << error;
        FatImageTree reader(*image);
        // Checked ahead of the search, so that a tree mtools wrote differently fails here and is
        // not blamed on the search.
        ASSERT_EQ(treeDifference(reader, tree), "");
        ExpectedSearchLog expected(*image, reader, 437);
        expected.addTree();
        // Wiping has to follow writeTree(), since mtools finds its way through the boot sector.
        ASSERT_TRUE(image->damage());

        ScratchDirectory work("salvor-run");
        SalvorRun run = runSalvorSearch(*image, work.path());
        EXPECT_EQ(run.child.exitStatus, 0) << run.child.output;
        ASSERT_TRUE(run.searchLog) << run.child.output;
        EXPECT_EQ(firstDifference(*run.searchLog, expected.text()), "");
    }
}

}  // namespace
}  // namespace salvor::test
