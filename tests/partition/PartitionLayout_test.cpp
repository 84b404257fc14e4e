/*
 * Checks the way from the numbers a user types to a partition's layout, in tables of cases.
 * validateLayoutArguments judges the arguments against the disk's geometry and prints a message
 * per failed check; computeLayout turns arguments and options into absolute sectors, cluster
 * counts, a shifted range and damaged cluster ranges. Each case starts from a fresh layout whose
 * args and options are set before the call, and only then are the computed fields read. The shift
 * and damage tests share one FAT16 layout, so their expected numbers rest on its data start of
 * 608.
 */
#include "partition/PartitionLayout.h"

#include <gtest/gtest.h>

#include "app/Output.h"
#include "fat/CodePages.h"
#include "support/Fakes.h"

namespace salvor {
namespace {

const DiskGeometry BIG_DISK{1000, 255, 63};  // 16065 sectors per cylinder

struct ValidationCase {
    const char* name;
    // The meaning of root depends on fatSize: with up to 256 FAT sectors it is tested as a count
    // of root entries, with 257 as a cluster number that must be at least 2.
    int32_t cylinder, head, sector, clusterKB, fatSize, root;
    const char* screen;  // every message, in order
};

// Cylinders and heads count from 0, so the geometry's own count is the first value refused, while
// sectors count from 1 and may run past the track. Values such as 65537 would become a harmless 1
// if cut to 16 bits, so they show that the full number is tested. A failed check does not end the
// others: the last case expects all six messages in a fixed order.
TEST(ValidateLayoutArguments, PrintsOneMessagePerFailedCheck) {
    const ValidationCase cases[] = {
        {"all valid", 999, 254, 2, 64, 256, 512, ""},
        {"cylinder equal to the count", 1000, 0, 2, 4, 256, 512, "Cylinder out of range.\n"},
        {"negative cylinder", -1, 0, 2, 4, 256, 512, "Cylinder out of range.\n"},
        {"head equal to the count", 0, 255, 2, 4, 256, 512, "Head out of range.\n"},
        {"negative head", 0, -1, 2, 4, 256, 512, "Head out of range.\n"},
        {"a head that 16 bits would wrap is out of range", 0, 65536 + 1, 2, 4, 256, 512, "Head out of range.\n"},
        {"sector 1", 0, 0, 1, 4, 256, 512, ""},
        {"sector beyond the track is a large reserved area", 0, 0, 32767, 4, 256, 512, ""},
        {"sector 0", 0, 0, 0, 4, 256, 512, "Sector out of range.\n"},
        {"sector that 16 bits would wrap", 0, 0, 65538, 4, 256, 512, "Sector out of range.\n"},
        {"negative sector", 0, 0, -5, 4, 256, 512, "Sector out of range.\n"},
        {"512-byte clusters", 0, 0, 2, 0, 256, 512, ""},
        {"cluster size 3 KB", 0, 0, 2, 3, 256, 512, "Cluster KB not valid.\n"},
        {"cluster size 128 KB", 0, 0, 2, 128, 256, 512, "Cluster KB not valid.\n"},
        {"root count 0 passes", 0, 0, 2, 4, 256, 0, ""},
        {"root count not a multiple of 16", 0, 0, 2, 4, 256, 100, "Root size not valid.\n"},
        {"negative root count", 0, 0, 2, 4, 256, -16, "Root size not valid.\n"},
        {"largest root count", 0, 0, 2, 4, 256, 32752, ""},
        {"root count beyond 16 bits signed", 0, 0, 2, 4, 256, 32768, "Root size not valid.\n"},
        {"root count that 16 bits would wrap to 16", 0, 0, 2, 4, 256, 65552, "Root size not valid.\n"},
        {"root cluster 1 with 257 FAT sectors", 0, 0, 2, 4, 257, 1, "Root cluster not valid.\n"},
        {"root cluster 2 with 257 FAT sectors", 0, 0, 2, 4, 257, 2, ""},
        {"FAT size 1", 0, 0, 2, 4, 1, 512, ""},
        {"FAT size 0", 0, 0, 2, 4, 0, 512, "FAT size not valid.\n"},
        {"negative FAT size", 0, 0, 2, 4, -999999999, 512, "FAT size not valid.\n"},
        {"every check fails, in order", 1000, 300, 0, 3, -1, 17,
         "Cylinder out of range.\nHead out of range.\nSector out of range.\nCluster KB not valid.\n"
         "Root size not valid.\nFAT size not valid.\n"},
    };
    for (const auto& c : cases) {
        // A new console per case, so its text holds that case's messages and nothing earlier.
        test::CaptureConsole console;
        CodePages codePages;
        test::FakeClock clock;
        Output out(console, codePages, clock);
        PartitionLayout layout;
        layout.args.cylinder = c.cylinder;
        layout.args.head = c.head;
        layout.args.sector = c.sector;
        layout.args.clusterKB = c.clusterKB;
        layout.args.fatSizeArg = c.fatSize;
        layout.args.root = c.root;
        // The result must be true exactly when no message is expected, which ties the return value
        // to the screen.
        EXPECT_EQ(validateLayoutArguments(layout.args, BIG_DISK, out), std::string(c.screen).empty()) << c.name;
        EXPECT_EQ(console.text, c.screen) << c.name;
    }
}

// Filled by position, both in the case tables and in got below. All members are int32_t, so a
// swapped pair would compile; keep the three orders alike.
struct Expected {
    int32_t bytesPerCluster, sectorsPerCluster, reserved, rootEntries;
    // Absolute sectors, each built on the one before. In the first case 63 + 1 reserved = 64, +
    // 256 = 320, + 256 = 576, and 512 root entries at 16 per sector add 32 to give 608.
    int32_t partitionStart, fatStart, secondFatStart, rootDirStart, dataStart;
    // clustersToEnd is measured from rootDirStart, not dataStart: (8064 − 130) / 1 = 7934. The FAT
    // could describe 32 × 256 − 2 = 8190 clusters, so clusterCount is the smaller 7934 and
    // reduction the 256 lost. Clusters number from 2, which makes lastCluster the count plus 1.
    // sizeMB rounds down.
    int32_t clustersToEnd, clusterCount, reduction, lastCluster, sizeMB;
};

struct LayoutCase {
    const char* name;
    DiskGeometry geometry;
    // fatSize comes before clusterKB here, the reverse of ValidationCase.
    int32_t cylinder, head, sector, fatSize, clusterKB, root;
    Expected expected;
};

// The FAT type follows from the numbers: more than 256 FAT sectors, or a root of 0, gives FAT32,
// where an entry takes four bytes and no root area lies between the FATs and the data. So 257
// sectors hold 257 × 128 − 2 = 32894 clusters, and rootDirStart equals dataStart.
TEST(ComputeLayout, DerivesTheLayoutFromTheUsersNumbers) {
    const DiskGeometry smallDisk{8, 16, 63};  // 8064 sectors
    // The fourth number is the disk's total, 100 sectors more than 8 × 16 × 63 = 8064. The case
    // using it finds 8033 clusters to the end where the same arguments on smallDisk find 7933.
    const DiskGeometry partialCylinder{8, 16, 63, 8164};
    const LayoutCase cases[] = {
        {"256 FAT sectors are FAT16",
         BIG_DISK, 0, 1, 2, 256, 32, 512,
         {32768, 64, 1, 512, 63, 64, 320, 576, 608, 251006, 65534, 0, 65535, 2047}},
        {"257 FAT sectors are FAT32",
         BIG_DISK, 2, 0, 33, 257, 4, 2,
         {4096, 8, 32, 0, 32130, 32162, 32419, 32676, 32676, 2004040, 32894, 0, 32895, 128}},
        {"512-byte clusters and the FAT at sector 1",
         BIG_DISK, 1, 0, 1, 16, 0, 224,
         {512, 1, 0, 224, 16065, 16065, 16081, 16097, 16111, 16048903, 4094, 0, 4095, 1}},
        {"root count 0 with a small FAT is FAT32",
         BIG_DISK, 0, 1, 33, 16, 4, 0,
         {4096, 8, 32, 0, 63, 95, 111, 127, 127, 2008109, 2046, 0, 2047, 7}},
        {"end of disk cuts 256 clusters",
         smallDisk, 0, 1, 4, 32, 0, 512,
         {512, 1, 3, 512, 63, 66, 98, 130, 162, 7934, 7934, 256, 7935, 3}},
        {"end of disk cuts 257 clusters",
         smallDisk, 0, 1, 5, 32, 0, 512,
         {512, 1, 4, 512, 63, 67, 99, 131, 163, 7933, 7933, 257, 7934, 3}},
        {"clusters to the end round down",
         smallDisk, 0, 0, 2, 8, 2, 16,
         {2048, 4, 1, 16, 0, 1, 9, 17, 18, 2011, 2011, 35, 2012, 3}},
        {"a disk that ends 100 sectors past its last cylinder: the clusters there count",
         partialCylinder, 0, 1, 5, 32, 0, 512,
         {512, 1, 4, 512, 63, 67, 99, 131, 163, 8033, 8033, 157, 8034, 3}},
    };
    for (const auto& c : cases) {
        PartitionLayout l;
        l.args.cylinder = c.cylinder;
        l.args.head = c.head;
        l.args.sector = c.sector;
        l.args.fatSizeArg = c.fatSize;
        l.args.clusterKB = c.clusterKB;
        l.args.root = c.root;
        computeLayout(l, c.geometry);
        const Expected& e = c.expected;
        // Gathered in the order of Expected's members, so each comparison below can name the same
        // field on both sides.
        const Expected got{l.computed.bytesPerCluster, l.computed.sectorsPerCluster, l.computed.reservedSectors, l.computed.rootEntries,
                           l.computed.partitionStart, l.computed.fatStart, l.computed.secondFatStart, l.computed.rootDirStart, l.computed.dataStart,
                           l.computed.clustersToEndOfDisk, l.computed.clusterCount, l.computed.reduction, l.computed.lastCluster, l.computed.partitionSizeMB};
        EXPECT_EQ(got.bytesPerCluster, e.bytesPerCluster) << c.name;
        EXPECT_EQ(got.sectorsPerCluster, e.sectorsPerCluster) << c.name;
        EXPECT_EQ(got.reserved, e.reserved) << c.name;
        EXPECT_EQ(got.rootEntries, e.rootEntries) << c.name;
        EXPECT_EQ(got.partitionStart, e.partitionStart) << c.name;
        EXPECT_EQ(got.fatStart, e.fatStart) << c.name;
        EXPECT_EQ(got.secondFatStart, e.secondFatStart) << c.name;
        EXPECT_EQ(got.rootDirStart, e.rootDirStart) << c.name;
        EXPECT_EQ(got.dataStart, e.dataStart) << c.name;
        EXPECT_EQ(got.clustersToEnd, e.clustersToEnd) << c.name;
        EXPECT_EQ(got.clusterCount, e.clusterCount) << c.name;
        EXPECT_EQ(got.reduction, e.reduction) << c.name;
        EXPECT_EQ(got.lastCluster, e.lastCluster) << c.name;
        EXPECT_EQ(got.sizeMB, e.sizeMB) << c.name;
        EXPECT_EQ(l.computed.fatCount, 2) << c.name;
        EXPECT_EQ(l.computed.fatSizeSectors, c.fatSize) << c.name;
        // Cluster 2 is the first in the data area, so cluster 5 lies three clusters on: 608 + 3 ×
        // 64 = 800 in the first case.
        EXPECT_EQ(firstSectorOfCluster(l.computed, 2), e.dataStart) << c.name;
        EXPECT_EQ(firstSectorOfCluster(l.computed, 5), e.dataStart + 3 * e.sectorsPerCluster) << c.name;
    }
}

/// FAT16 on BIG_DISK: data start 608, 64 sectors per cluster.
PartitionLayout fat16Layout() {
    PartitionLayout l;
    l.args.head = 1;
    l.args.sector = 2;
    l.args.fatSizeArg = 256;
    l.args.clusterKB = 32;
    l.args.root = 512;
    return l;
}

struct ShiftCase {
    const char* name;
    bool fat32;
    bool adjustOn;
    // As typed: zero or more means a cylinder, a negative number a cluster, so -5 is cluster 5.
    int32_t from, to, adjust;
    // What computeLayout should make of them, in sectors, with toSector the last one included.
    int32_t amount, fromSector, toSector;
};

// The amount counts cylinders only when both ends are cylinders: 3 becomes 3 × 16065, but with a
// cluster at either end it stays a number of sectors. A cylinder as TO reaches its last sector, 20
// × 16065 + 16064 = 337364, and a cluster likewise: cluster 7 ends at 608 + 5 × 64 + 63 = 991. The
// ends are converted separately, so the third case has its TO below its FROM.
TEST(ComputeLayout, RangeShiftInCylindersOrSectors) {
    const ShiftCase cases[] = {
        {"cylinders", false, true, 10, 20, 3, 3 * 16065, 160650, 337364},
        {"negated clusters give sectors", false, true, -5, -7, 100, 100, 608 + 3 * 64, 608 + 5 * 64 + 63},
        {"cylinder FROM with cluster TO gives sectors", false, true, 10, -7, 2, 2, 160650, 991},
        {"cluster FROM with cylinder TO gives sectors", false, true, -2, 0, -4, -4, 608, 16064},
        {"FAT32 clusters have no root area", true, true, -2, -2, 5, 5, 32676, 32683},
        {"no shift without all three options", false, false, 10, 20, 3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        PartitionLayout l = fat16Layout();
        // Moves the data start to 32676 with 8 sectors per cluster, so cluster 2 spans 32676 to
        // 32683.
        if (c.fat32) {
            l.args.cylinder = 2;
            l.args.head = 0;
            l.args.sector = 33;
            l.args.fatSizeArg = 257;
            l.args.clusterKB = 4;
            l.args.root = 2;
        }
        // The three numbers are set even when this is false; the last case shows they then leave
        // all results at 0.
        l.options.adjustOn = c.adjustOn;
        l.args.adjustFromArg = c.from;
        l.args.adjustToArg = c.to;
        l.args.adjustArg = c.adjust;
        computeLayout(l, BIG_DISK);
        EXPECT_EQ(l.computed.adjustAmount, c.amount) << c.name;
        EXPECT_EQ(l.computed.adjustFromSector, c.fromSector) << c.name;
        EXPECT_EQ(l.computed.adjustToSector, c.toSector) << c.name;
    }
}

struct DamageCase {
    const char* name;
    // First sector and length in sectors; a first sector of 0 means no damage area, whatever the
    // length.
    int32_t d1, dnum;
    bool fdisk;
    // Cylinders, where 0 is a real one: only the fdisk flag tells whether the pair is in use.
    int32_t fcyl1, fcyl2;
    int32_t d1After, damageFirst, damageLast, fdiskFirst, fdiskLast;
};

// A sector becomes a cluster by (sector − 608) / 64 + 2, rounded down. D1 1248 with 200 sectors
// ends at 1447, giving clusters 12 to 15. A D1 before the data is raised to 608 first and the
// length counts from there, so 1000 sectors end at 1607, in cluster 17. Cylinders 1 to 2 run from
// sector 16065 to 48194, clusters 243 to 745. An unused or reversed range gives 0 and 0.
TEST(ComputeLayout, DamageAreasInClusters) {
    const DamageCase cases[] = {
        {"D1 inside the data area", 1248, 200, 0, 0, 0, 1248, 12, 15, 0, 0},
        {"D1 raised to the data start", 100, 1000, 0, 0, 0, 608, 2, 17, 0, 0},
        {"D1 without DNUM is raised but gives no range", 5, 0, 0, 0, 0, 608, 0, 0, 0, 0},
        {"no D1", 0, 500, 0, 0, 0, 0, 0, 0, 0, 0},
        {"FCYL1 before FCYL2", 0, 0, true, 1, 2, 0, 0, 0, 243, 745},
        {"FCYL1 at cylinder 0 is raised to the data start", 0, 0, true, 0, 0, 0, 0, 0, 2, 243},
        {"FCYL2 before FCYL1 gives no range", 0, 0, true, 3, 1, 0, 0, 0, 0, 0},
        {"cylinders without the flag give no range", 0, 0, false, 1, 2, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        PartitionLayout l = fat16Layout();
        l.args.damageFirstSector = c.d1;
        l.args.damageLength = c.dnum;
        l.options.fdiskDamage = c.fdisk;
        l.args.fdiskFirstCylinder = c.fcyl1;
        l.args.fdiskLastCylinder = c.fcyl2;
        computeLayout(l, BIG_DISK);
        // Every expected cluster is worked out from this start, so a change in fat16Layout shows
        // here first.
        EXPECT_EQ(l.computed.dataStart, 608) << c.name;
        EXPECT_EQ(l.computed.damageFirstSector, c.d1After) << c.name;
        EXPECT_EQ(l.computed.damageFirstCluster, c.damageFirst) << c.name;
        EXPECT_EQ(l.computed.damageLastCluster, c.damageLast) << c.name;
        EXPECT_EQ(l.computed.fdiskFirstCluster, c.fdiskFirst) << c.name;
        EXPECT_EQ(l.computed.fdiskLastCluster, c.fdiskLast) << c.name;
        // The flag is an input: even a reversed cylinder range must not make computeLayout clear
        // it.
        EXPECT_EQ(l.options.fdiskDamage, c.fdisk) << c.name;
    }
}

// Sectors in a track count from 1 while cylinders and heads count from 0, so 0, 0, 1 is sector 0
// and the 4 in the last line adds only 3, for 32322 in all.
TEST(ChsToSector, CountsHeadsThenCylinders) {
    EXPECT_EQ(chsToSector(BIG_DISK, 0, 0, 1), 0);
    EXPECT_EQ(chsToSector(BIG_DISK, 1, 0, 1), 16065);
    EXPECT_EQ(chsToSector(BIG_DISK, 2, 3, 4), 2 * 16065 + 3 * 63 + 3);
}

}  // namespace
}  // namespace salvor
