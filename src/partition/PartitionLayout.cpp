#include "partition/PartitionLayout.h"

#include "app/Output.h"

namespace salvor {

namespace {

constexpr int32_t FAT32_ENTRIES_PER_SECTOR = 128;
constexpr int32_t FAT16_ENTRIES_PER_SECTOR = 256;
constexpr int32_t ROOT_ENTRIES_PER_SECTOR = 16;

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
int32_t divisorSectors(const PartitionLayout& layout) {
    return layout.sectorsPerCluster == 0 ? 1 : layout.sectorsPerCluster;
}

int32_t sectorToCluster(const PartitionLayout& layout, int32_t sector) {
    return narrow((int64_t(sector) - layout.dataStart) / divisorSectors(layout) + 2);
}

int32_t lastSectorOfCylinder(const DiskGeometry& geometry, int32_t cylinder) {
    return chsToSector(geometry, narrow(int64_t(cylinder) + 1), 0, 1) - 1;
}

}  // namespace

int32_t chsToSector(const DiskGeometry& geometry, int32_t cylinder, int32_t head, int32_t sector) {
    return narrow((int64_t(cylinder) * geometry.heads + head) * geometry.sectorsPerTrack + sector - 1);
}

bool validateLayoutArguments(const PartitionLayout& layout, const DiskGeometry& geometry, Output& out) {
    bool valid = true;
    auto fail = [&](const char* message) {
        out.printAndLog(std::string(message) + "\r\n");
        valid = false;
    };
    const int16_t head = static_cast<int16_t>(layout.head);
    if (layout.cylinder > geometry.cylinders - 1 || layout.cylinder < 0) fail("Cylinder out of range.");
    if (head < 0 || head > geometry.heads - 1) fail("Head out of range.");
    if (!clusterKbValid(layout.clusterKB)) fail("Cluster KB not valid.");
    if (layout.fatSizeArg <= FAT16_MAX_FAT_SECTORS) {
        if (layout.root < 0 || layout.root % ROOT_ENTRIES_PER_SECTOR != 0) fail("Root size not valid.");
    } else if (layout.root < 2) {
        fail("Root cluster not valid.");
    }
    return valid;
}

void computeLayoutBase(PartitionLayout& layout, const DiskGeometry& geometry) {
    const int16_t head = static_cast<int16_t>(layout.head);
    const int16_t sector = static_cast<int16_t>(layout.sector);
    const int32_t fatSize = layout.fatSizeArg;

    layout.bytesPerCluster = layout.clusterKB == 0 ? SECTOR_SIZE : narrow(int64_t(layout.clusterKB) * 1024);
    layout.partitionStart = chsToSector(geometry, layout.cylinder, head, 1);
    layout.fatStart = chsToSector(geometry, layout.cylinder, head, sector);
    layout.secondFatStart = narrow(int64_t(layout.fatStart) + fatSize);
    layout.rootDirStart = narrow(int64_t(layout.secondFatStart) + fatSize);

    layout.sectorsPerCluster = static_cast<uint8_t>(layout.bytesPerCluster / SECTOR_SIZE);
    layout.reservedSectors = static_cast<int16_t>(sector - 1);
    layout.fatCount = 2;
    layout.rootEntries = fatSize > FAT16_MAX_FAT_SECTORS ? int16_t(0) : static_cast<int16_t>(layout.root);
    layout.fatSizeSectors = fatSize;
    layout.rootDirSectors = layout.rootEntries / ROOT_ENTRIES_PER_SECTOR;

    const int64_t diskSectors = int64_t(geometry.cylinders) * geometry.heads * geometry.sectorsPerTrack;
    layout.clustersToEndOfDisk =
        narrow((diskSectors - layout.fatStart - 2 * int64_t(fatSize)) / divisorSectors(layout));

    const int32_t perSector = layout.rootEntries == 0 ? FAT32_ENTRIES_PER_SECTOR : FAT16_ENTRIES_PER_SECTOR;
    const int64_t capacity = int64_t(fatSize) * perSector - 2;
    if (capacity > layout.clustersToEndOfDisk) {
        layout.reduction = narrow(capacity - layout.clustersToEndOfDisk);
        layout.clusterCount = layout.clustersToEndOfDisk;
    } else {
        layout.clusterCount = narrow(capacity);
        layout.reduction = 0;
    }

    layout.partitionSizeMB = narrow(int64_t(layout.clusterCount) * layout.sectorsPerCluster / 2 / 1024);
    layout.lastCluster = narrow(int64_t(layout.clusterCount) + 1);
}

void computeRangeShift(PartitionLayout& layout, const DiskGeometry& geometry) {
    if (!layout.adjustOn) return;
    const bool inSectors = layout.adjustFromArg < 0 || layout.adjustToArg < 0;
    layout.adjustAmount = inSectors
                              ? layout.adjustArg
                              : narrow(int64_t(layout.adjustArg) * geometry.heads * geometry.sectorsPerTrack);

    // A negative argument is a negated cluster number. The data start is not
    // stored yet at this step, so the cluster's sector comes from the fields.
    const int32_t fromCluster = narrow(-int64_t(layout.adjustFromArg));
    const int32_t toCluster = narrow(-int64_t(layout.adjustToArg));
    layout.adjustFromSector = layout.adjustFromArg >= 0 ? chsToSector(geometry, layout.adjustFromArg, 0, 1)
                                                        : firstSectorOfCluster(layout, fromCluster);
    layout.adjustToSector = layout.adjustToArg >= 0
                                ? lastSectorOfCylinder(geometry, layout.adjustToArg)
                                : firstSectorOfCluster(layout, toCluster) + layout.sectorsPerCluster - 1;
}

void computeDamageAreas(PartitionLayout& layout, const DiskGeometry& geometry) {
    layout.dataStart = narrow(int64_t(layout.fatStart) + 2 * int64_t(layout.fatSizeSectors) + layout.rootDirSectors);

    if (layout.damageFirstSector > 0 && layout.damageFirstSector < layout.dataStart) {
        layout.damageFirstSector = layout.dataStart;
    }
    if (layout.damageFirstSector > 0 && layout.damageLength > 0) {
        layout.damageFirstCluster = sectorToCluster(layout, layout.damageFirstSector);
        layout.damageLastCluster =
            sectorToCluster(layout, narrow(int64_t(layout.damageFirstSector) + layout.damageLength - 1));
    } else {
        layout.damageFirstCluster = 0;
        layout.damageLastCluster = 0;
    }

    layout.fdiskFirstCluster = 0;
    layout.fdiskLastCluster = 0;
    if (!layout.fdiskDamage) return;
    int32_t first = chsToSector(geometry, layout.fdiskFirstCylinder, 0, 1);
    if (first < layout.dataStart) first = layout.dataStart;
    const int32_t last = lastSectorOfCylinder(geometry, layout.fdiskLastCylinder);
    // FCYL2 before FCYL1 leaves no range, though the option stays set.
    if (last >= first) {
        layout.fdiskFirstCluster = sectorToCluster(layout, first);
        layout.fdiskLastCluster = sectorToCluster(layout, last);
    }
}

void computeLayout(PartitionLayout& layout, const DiskGeometry& geometry) {
    computeLayoutBase(layout, geometry);
    computeRangeShift(layout, geometry);
    computeDamageAreas(layout, geometry);
}

int32_t firstSectorOfCluster(const PartitionLayout& layout, int32_t cluster) {
    const int64_t dataStart = int64_t(layout.partitionStart) + layout.reservedSectors +
                              int64_t(layout.fatCount) * layout.fatSizeSectors +
                              layout.rootEntries / ROOT_ENTRIES_PER_SECTOR;
    return narrow(dataStart + (int64_t(cluster) - 2) * layout.sectorsPerCluster);
}

}  // namespace salvor
