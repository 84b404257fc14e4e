/*
 * Checks the text made from a FAT layout: its line in the table, its start as cylinder, head and
 * sector, and the command that searches with it. The tests fill LayoutCandidate by hand and take
 * the geometry from diskOf(), since one start sector reads differently under other heads and
 * sectors per track. Lines are compared as whole strings, so a column that shifts by one blank
 * fails.
 */
#include "app/LocateTable.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disk/SectorReads.h"

namespace salvor {
namespace {

DiskInfo diskOf(int32_t heads, int32_t sectors) {
    DiskInfo disk;
    disk.id = DiskId::bios(1);
    disk.heads = heads;
    disk.sectorsPerTrack = sectors;
    disk.cylinders = 1000;
    disk.totalSectors = 1000 * heads * sectors;
    return disk;
}

/// The example's line: FAT at 260/0/33, 1204 sectors, 4 KB clusters, root cluster 2.
LayoutCandidate exampleLayout() {
    LayoutCandidate c;
    // Sectors count from 1 within a track, so the 32 added to cylinder 260, head 0 is shown as
    // sector 33.
    c.fatStart = 260 * 255 * 63 + 32;
    c.fatSectors = 1204;
    c.sectorsPerCluster = 8;
    c.rootCluster = 2;
    // 132096 clusters of 4 KB make the 516 MB of the last column.
    c.clusterCount = 516 * 256;
    c.equalFatSectors = 1204;
    c.newestDate = uint16_t((1998 - 1980) << 9 | 11 << 5 | 24);
    return c;
}

TEST(LocateTable, TheExampleLineInItsColumns) {
    EXPECT_EQ(std::strlen(LOCATE_COLUMN_HEADS), 66u);
    EXPECT_EQ(layoutLine(exampleLayout(), diskOf(255, 63)),
              "  260   0 33  1204  4      2  1204     0     0     0 981124    516");
}

TEST(LocateTable, FieldsOfEveryKind) {
    struct Case {
        const char* name;
        LayoutCandidate layout;
        std::string line;
    };
    LayoutCandidate fat16;
    fat16.fatStart = 64;
    fat16.fatSectors = 20;
    // Half a kilobyte per cluster shows as 0 in the KB column, and 5118 clusters of 512 bytes,
    // just under 2.5 MB, show as 2.
    fat16.sectorsPerCluster = 1;
    fat16.rootEntries = 512;
    fat16.clusterCount = 5118;
    fat16.equalFatSectors = 19;
    fat16.differingFatSectors = 1;
    fat16.fittingHeads = 6;
    fat16.misfitHeads = 2;
    fat16.newestDate = uint16_t((2005 - 1980) << 9 | 3 << 5 | 4);
    LayoutCandidate oneCopy = exampleLayout();
    oneCopy.oneFatCopy = true;
    oneCopy.equalFatSectors = 0;
    // Seven digits don't fit this column, so dashes take their place and the columns after it stay
    // aligned.
    oneCopy.fittingHeads = 1234567;
    oneCopy.newestDate = 0;
    const Case cases[] = {
        {"FAT16, 512-byte clusters, a year with a leading zero", fat16,
         "    0   1  2    20  0    512    19     1     6     2 050304      2"},
        {"one copy, a count too wide, no date", oneCopy,
         "  260   0 33  1204  4      2     0     0   ---     0      0    516 one FAT copy"},
    };
    for (const Case& c : cases) EXPECT_EQ(layoutLine(c.layout, diskOf(255, 63)), c.line) << c.name;
}

TEST(LocateTable, ChsPlaceTurnsBackIntoTheSameSector) {
    for (auto [heads, sectors] : {std::pair{255, 63}, std::pair{16, 63}, std::pair{64, 32}}) {
        DiskInfo disk = diskOf(heads, sectors);
        for (int32_t s : {0, 62, 63, 2047, 2048, 16064, 16065, 123456789}) {
            ChsPlace place = chsPlaceOf(s, disk);
            // The way back alone would accept sector 63 as 0/0/64, so the ranges are checked too.
            EXPECT_LT(place.head, heads);
            EXPECT_GE(place.sector, 1);
            EXPECT_LE(place.sector, sectors);
            EXPECT_EQ(chsToSector(disk.geometry(), place.cylinder, place.head, place.sector), s) << heads << "/" << sectors;
        }
    }
}

TEST(LocateTable, SearchCommandReadyToPaste) {
    LayoutCandidate fat16;
    // With 16 heads of 63 sectors a cylinder has 1008 sectors, so 2052 is cylinder 2, head 0,
    // sector 37.
    fat16.fatStart = 2048 + 4;
    fat16.fatSectors = 200;
    fat16.sectorsPerCluster = 64;
    fat16.rootEntries = 1024;
    EXPECT_EQ(searchCommand(exampleLayout(), diskOf(255, 63), "1", ""), "salvor 1 260 0 33 1204 4 2 salv.txt");
    EXPECT_EQ(searchCommand(fat16, diskOf(16, 63), "2", "SALVOR_GEOMETRY2=16,63 "),
              "SALVOR_GEOMETRY2=16,63 salvor 2 2 0 37 200 32 1024 salv.txt");
}

}  // namespace
}  // namespace salvor
