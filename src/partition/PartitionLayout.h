#pragma once
// The partition as rebuilt from the user's numbers, in three parts of one
// concern each: the numbers as typed, the options that shape how the
// partition is read and searched, and the layout computed from them. What a
// listing shows, the run's own keywords and what a search counts are kept
// apart, above this layer.

#include <cstdint>
#include <string>

#include "disk/DiskInfo.h"
#include "fat/FatLimits.h"

namespace salvor {

class LineSink;

/// Which FAT copy is read. The values are those the search log header and the
/// copy choice count by.
enum class FatCopy : int16_t {
    none = 0,
    first = 1,
    second = 2,
    preferFirst = 3,   // both, preferring the first (DEFAULT1)
    preferSecond = 4,  // both, preferring the second (no option given)
};

/// The numbers as the command line or a search log header gave them.
struct LayoutArguments {
    DiskId disk;
    std::string diskName;  // the disk argument, at most 30 characters
    int32_t cylinder = 0;  // of the FAT start
    int32_t head = 0;
    int32_t sector = 0;
    int32_t fatSizeArg = 0;
    int32_t clusterKB = 0;  // 0 means 512 bytes
    int32_t root = 0;       // root entries (FAT16) or root cluster (FAT32)
    int32_t adjustFromArg = 0;  // a cylinder, or a negated cluster number
    int32_t adjustToArg = 0;
    int32_t adjustArg = 0;
    int32_t adjustClusters = 0;
    int32_t damageFirstSector = 0;  // D1
    int32_t damageLength = 0;       // DNUM
    int32_t fdiskFirstCylinder = 0;
    int32_t fdiskLastCylinder = 0;
};

/// How the partition is read and searched, for the search and copy runs alike.
struct SearchOptions {
    FatCopy fatCopy = FatCopy::preferSecond;  // as asked for; the FAT source may force another (fatCopyRead)
    bool fatFile = false;  // FATFILE: FAT sectors from the image file "fat"
    bool useXms = false;
    bool qad = false;
    bool strict = false;
    bool noStrict = false;
    bool adjustOn = false;          // FROM, TO and ADJUST all given
    bool adjustClustersOn = false;  // ADJUSTCLUSTERS given
    bool fdiskDamage = false;       // FCYL1 and FCYL2 both given

    /// NOFAT: no FAT copy is read, every chain is taken as contiguous.
    bool noFat() const { return fatCopy == FatCopy::none; }
};

/// The layout derived from the arguments by computeLayout: absolute sectors
/// unless said otherwise. Each derived value has its one rule here.
struct ComputedLayout {
    int32_t bytesPerCluster = 0;
    uint8_t sectorsPerCluster = 0;
    int16_t reservedSectors = 0;
    uint8_t fatCount = 0;
    int16_t rootEntries = 0;  // 0 means FAT32 downstream
    int32_t fatSizeSectors = 0;
    int32_t partitionStart = 0;
    int32_t fatStart = 0;
    int32_t secondFatStart = 0;
    int32_t rootDirStart = 0;  // FAT16
    int32_t rootDirSectors = 0;
    int32_t dataStart = 0;  // the first sector of cluster 2
    int32_t clustersToEndOfDisk = 0;
    int32_t clusterCount = 0;
    int32_t reduction = 0;  // clusters cut off because the disk ends
    int32_t partitionSizeMB = 0;
    int32_t lastCluster = 0;
    // The range shift (FROM, TO, ADJUST).
    int32_t adjustFromSector = 0;
    int32_t adjustToSector = 0;
    int32_t adjustAmount = 0;
    // The damage areas; D1 raised to the data start when below it.
    int32_t damageFirstSector = 0;
    int32_t damageFirstCluster = 0;
    int32_t damageLastCluster = 0;
    int32_t fdiskFirstCluster = 0;
    int32_t fdiskLastCluster = 0;

    /// The FAT type: laid out as FAT32 (no root area, root cluster given).
    bool fat32() const { return rootEntries == 0; }
    /// The FAT entry width, which follows the FAT size alone: a FAT of at most
    /// 256 sectors laid out as FAT32 still has 2-byte entries.
    bool fourByteFatEntries() const { return fatSizeMeansFat32(fatSizeSectors); }
    /// Sector of the FAT16 root area (cluster 1), right after the two FATs; in
    /// 64 bits, so that a FAT size far beyond the disk cannot wrap round.
    int64_t rootAreaSector() const { return int64_t(fatStart) + int64_t(fatCount) * fatSizeSectors; }
    /// The first sector of cluster c (c ≥ 2), in 64 bits.
    int64_t clusterSector(int32_t cluster) const {
        return rootAreaSector() + rootDirSectors + (int64_t(cluster) - 2) * sectorsPerCluster;
    }
    /// A cluster number of the data area.
    bool isCluster(int32_t cluster) const { return cluster >= 2 && cluster <= lastCluster; }
};

struct PartitionLayout {
    LayoutArguments args;
    SearchOptions options;
    ComputedLayout computed;

    /// 1 for FAT16 (the root directory area), the root argument for FAT32.
    int32_t rootCluster() const { return computed.fat32() ? args.root : 1; }
};

/// Runs every check, printing a message for each that fails (through
/// printAndLog); true only when all pass.
bool validateLayoutArguments(const LayoutArguments& args, const DiskGeometry& geometry, LineSink& out);

/// Steps 1 to 8: cluster size, partition start, FAT starts, fixed fields,
/// cluster count, reduction, size in MB, lastCluster (and the data start,
/// which only the damage areas read).
void computeLayoutBase(PartitionLayout& layout, const DiskGeometry& geometry);
/// Step 9: the sector range shift (FROM, TO, ADJUST).
void computeRangeShift(PartitionLayout& layout, const DiskGeometry& geometry);
/// Steps 10 to 12: assumed damage, fdisk damage.
void computeDamageAreas(PartitionLayout& layout, const DiskGeometry& geometry);
/// All twelve steps in order.
void computeLayout(PartitionLayout& layout, const DiskGeometry& geometry);

/// The first sector of cluster c (c ≥ 2); the low 32 bits of clusterSector.
int32_t firstSectorOfCluster(const ComputedLayout& layout, int32_t cluster);

}  // namespace salvor
