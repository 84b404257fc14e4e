#include "partition/PartitionLayout.h"

#include <limits>
#include <string>

#include "base/LineSink.h"
#include "base/SectorSize.h"
#include "base/Text.h"

namespace salvor {

namespace {

constexpr int32_t FAT32_ENTRIES_PER_SECTOR = 128;
constexpr int32_t FAT16_ENTRIES_PER_SECTOR = 256;
// The reserved sectors and the root entry count are 16-bit signed fields.
constexpr int32_t MAX_FAT_SECTOR_NUMBER = 32767;
constexpr int32_t MAX_ROOT_ENTRIES = 32767;

// Products of user numbers can leave 32 bits before they are stored; the
// stored field then holds the low 32 bits, as the record's width dictates.
int32_t narrow(int64_t value) { return static_cast<int32_t>(value); }

bool clusterKbValid(int32_t kb) {
    for (int32_t allowed : {0, 1, 2, 4, 8, 16, 32, 64}) {
        if (kb == allowed) return true;
    }
    return false;
}

// Validation admits no cluster size that gives 0 sectors; this only keeps a
// division defined when the layout is computed unchecked.
int32_t divisorSectors(const ComputedLayout& layout) {
    return layout.sectorsPerCluster == 0 ? 1 : layout.sectorsPerCluster;
}

int32_t sectorToCluster(const ComputedLayout& layout, int32_t sector) {
    return narrow((int64_t(sector) - layout.dataStart) / divisorSectors(layout) + 2);
}

/// The first sector of a cylinder the user typed (FROM, TO, FCYL1, FCYL2),
/// which nothing checks against the disk: one beyond the 32-bit range stands
/// at its end in the direction it left.
int32_t cylinderStart(const DiskGeometry& geometry, int64_t cylinder) {
    if (cylinder > INT32_MAX) return std::numeric_limits<int32_t>::max();
    return chsToSector(geometry, int32_t(cylinder), 0, 1)
        .value_or(cylinder < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max());
}

int32_t lastSectorOfCylinder(const DiskGeometry& geometry, int32_t cylinder) {
    const int32_t next = cylinderStart(geometry, int64_t(cylinder) + 1);
    return next == std::numeric_limits<int32_t>::min() ? next : next - 1;
}

}  // namespace

bool validateLayoutArguments(const LayoutArguments& args, const DiskGeometry& geometry, LineSink& out) {
    bool valid = true;
    auto fail = [&](const char* message) {
        out.printAndLog(std::string(message) + CRLF);
        valid = false;
    };
    // The typed values are checked before anything narrows them to 16 bits.
    if (args.cylinder > geometry.cylinders - 1 || args.cylinder < 0) fail("Cylinder out of range.");
    if (args.head < 0 || args.head > geometry.heads - 1) fail("Head out of range.");
    // A sector beyond the track's last expresses a large reserved area.
    if (args.sector < 1 || args.sector > MAX_FAT_SECTOR_NUMBER) fail("Sector out of range.");
    if (!clusterKbValid(args.clusterKB)) fail("Cluster KB not valid.");
    if (!fatSizeMeansFat32(args.fatSizeArg)) {
        if (args.root < 0 || args.root > MAX_ROOT_ENTRIES || args.root % ROOT_ENTRIES_PER_SECTOR != 0) {
            fail("Root size not valid.");
        }
    } else if (args.root < 2) {
        fail("Root cluster not valid.");
    }
    if (args.fatSizeArg < 1) fail("FAT size not valid.");
    return valid;
}

void computeLayoutBase(PartitionLayout& layout, const DiskGeometry& geometry) {
    const LayoutArguments& args = layout.args;
    ComputedLayout& c = layout.computed;
    const int16_t head = static_cast<int16_t>(args.head);
    const int16_t sector = static_cast<int16_t>(args.sector);
    const int32_t fatSize = args.fatSizeArg;

    c.bytesPerCluster = args.clusterKB == 0 ? SECTOR_SIZE : narrow(int64_t(args.clusterKB) * 1024);
    // Validation keeps the FAT place on the disk, so these sectors fit.
    c.partitionStart = chsToSector(geometry, args.cylinder, head, 1).value_or(0);
    c.fatStart = chsToSector(geometry, args.cylinder, head, sector).value_or(0);
    c.secondFatStart = narrow(int64_t(c.fatStart) + fatSize);
    c.rootDirStart = narrow(int64_t(c.secondFatStart) + fatSize);

    c.sectorsPerCluster = static_cast<uint8_t>(c.bytesPerCluster / SECTOR_SIZE);
    c.reservedSectors = static_cast<int16_t>(sector - 1);
    c.fatCount = 2;
    c.rootEntries = fatSizeMeansFat32(fatSize) ? int16_t(0) : static_cast<int16_t>(args.root);
    c.fatSizeSectors = fatSize;
    c.rootDirSectors = c.rootEntries / ROOT_ENTRIES_PER_SECTOR;
    c.dataStart = firstSectorOfCluster(c, 2);

    c.clustersToEndOfDisk =
        narrow((geometry.totalSectors() - c.fatStart - 2 * int64_t(fatSize)) / divisorSectors(c));

    const int32_t perSector = c.fat32() ? FAT32_ENTRIES_PER_SECTOR : FAT16_ENTRIES_PER_SECTOR;
    const int64_t capacity = int64_t(fatSize) * perSector - 2;
    if (capacity > c.clustersToEndOfDisk) {
        c.reduction = narrow(capacity - c.clustersToEndOfDisk);
        c.clusterCount = c.clustersToEndOfDisk;
    } else {
        c.clusterCount = narrow(capacity);
        c.reduction = 0;
    }

    c.partitionSizeMB = narrow(int64_t(c.clusterCount) * c.sectorsPerCluster / 2 / 1024);
    c.lastCluster = narrow(int64_t(c.clusterCount) + 1);
}

void computeRangeShift(PartitionLayout& layout, const DiskGeometry& geometry) {
    if (!layout.options.adjustOn) return;
    const LayoutArguments& args = layout.args;
    ComputedLayout& c = layout.computed;
    const bool inSectors = args.adjustFromArg < 0 || args.adjustToArg < 0;
    c.adjustAmount =
        inSectors ? args.adjustArg : narrow(int64_t(args.adjustArg) * geometry.heads * geometry.sectorsPerTrack);

    // A negative argument is a negated cluster number.
    const int32_t fromCluster = narrow(-int64_t(args.adjustFromArg));
    const int32_t toCluster = narrow(-int64_t(args.adjustToArg));
    c.adjustFromSector = args.adjustFromArg >= 0 ? cylinderStart(geometry, args.adjustFromArg)
                                                 : firstSectorOfCluster(c, fromCluster);
    c.adjustToSector = args.adjustToArg >= 0 ? lastSectorOfCylinder(geometry, args.adjustToArg)
                                             : firstSectorOfCluster(c, toCluster) + c.sectorsPerCluster - 1;
}

void computeDamageAreas(PartitionLayout& layout, const DiskGeometry& geometry) {
    const LayoutArguments& args = layout.args;
    ComputedLayout& c = layout.computed;

    c.damageFirstSector = args.damageFirstSector;
    if (c.damageFirstSector > 0 && c.damageFirstSector < c.dataStart) c.damageFirstSector = c.dataStart;
    if (c.damageFirstSector > 0 && args.damageLength > 0) {
        c.damageFirstCluster = sectorToCluster(c, c.damageFirstSector);
        c.damageLastCluster = sectorToCluster(c, narrow(int64_t(c.damageFirstSector) + args.damageLength - 1));
    } else {
        c.damageFirstCluster = 0;
        c.damageLastCluster = 0;
    }

    c.fdiskFirstCluster = 0;
    c.fdiskLastCluster = 0;
    if (!layout.options.fdiskDamage) return;
    int32_t first = cylinderStart(geometry, args.fdiskFirstCylinder);
    if (first < c.dataStart) first = c.dataStart;
    const int32_t last = lastSectorOfCylinder(geometry, args.fdiskLastCylinder);
    // FCYL2 before FCYL1 leaves no range, though the option stays set.
    if (last >= first) {
        c.fdiskFirstCluster = sectorToCluster(c, first);
        c.fdiskLastCluster = sectorToCluster(c, last);
    }
}

void computeLayout(PartitionLayout& layout, const DiskGeometry& geometry) {
    computeLayoutBase(layout, geometry);
    computeRangeShift(layout, geometry);
    computeDamageAreas(layout, geometry);
}

int32_t firstSectorOfCluster(const ComputedLayout& layout, int32_t cluster) {
    return narrow(layout.clusterSector(cluster));
}

}  // namespace salvor
