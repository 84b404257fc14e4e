#pragma once
// The partition as rebuilt from the user's numbers: the fields the runs and the
// engine read, the run options they obey and the counters they grow.

#include <array>
#include <cstdint>
#include <string>

namespace salvor {

class Output;

using Flag = int16_t;  // true -1, false 0
constexpr Flag FLAG_TRUE = -1;
constexpr Flag FLAG_FALSE = 0;
inline Flag toFlag(bool b) { return b ? FLAG_TRUE : FLAG_FALSE; }

/// Which FAT copy is read.
constexpr int16_t FAT_COPY_NONE = 0;
constexpr int16_t FAT_COPY_FIRST = 1;
constexpr int16_t FAT_COPY_SECOND = 2;
constexpr int16_t FAT_COPY_PREFER_FIRST = 3;
constexpr int16_t FAT_COPY_PREFER_SECOND = 4;  // no option given

/// A FAT of more than this many sectors is FAT32.
constexpr int32_t FAT16_MAX_FAT_SECTORS = 256;

struct PartitionLayout {
    uint8_t sectorsPerCluster = 0;
    int16_t reservedSectors = 0;
    uint8_t fatCount = 0;
    int16_t rootEntries = 0;  // 0 means FAT32 downstream
    int32_t fatSizeSectors = 0;
    int16_t fatCopy = 0;
    int16_t diskNumber = 0;
    std::string diskName;  // the disk argument, at most 30 characters
    int32_t cylinder = 0;
    int32_t head = 0;
    int16_t fatFile = 0;  // FATFILE given; positive once the image file is open
    Flag fdiskDamage = 0;
    int32_t fdiskFirstCylinder = 0;
    int32_t fdiskLastCylinder = 0;
    int32_t damageFirstSector = 0;
    int32_t damageLength = 0;
    int32_t sector = 0;
    int32_t clusterKB = 0;
    int32_t root = 0;
    Flag noFat = 0;
    int32_t adjustFromArg = 0;
    int32_t adjustToArg = 0;
    int32_t adjustClusters = 0;
    Flag adjustClustersOn = 0;
    Flag qad = 0;
    Flag strict = 0;
    Flag noStrict = 0;
    Flag adjustOn = 0;
    Flag copyFiles = 0;
    int32_t copyFilesCluster = 0;
    int32_t fatSizeArg = 0;
    Flag checkSerial = 0;
    int32_t fdiskDamagedFiles = 0;
    int32_t fullPathDirs = 0;
    int32_t lostDirs = 0;
    int32_t damagedAreaFiles = 0;
    int32_t fullPathOkFiles = 0;
    int32_t fullPathLostFiles = 0;
    int32_t lostDirOkFiles = 0;
    int32_t lostDirLostFiles = 0;
    int32_t clusterAdjustedDirs = 0;
    int32_t partlyAdjustedDirs = 0;
    int32_t bytesPerCluster = 0;
    int32_t partitionStart = 0;
    int32_t lastCluster = 0;
    int32_t fullPathEntries = 0;
    int32_t fullPathClusters = 0;
    int32_t fdiskFirstCluster = 0;
    int32_t fdiskLastCluster = 0;
    int32_t damageFirstCluster = 0;
    int32_t damageLastCluster = 0;
    int16_t xmsHandle = 0;
    Flag xmsLoaded = 0;
    int32_t adjustFromSector = 0;
    int32_t adjustToSector = 0;
    int32_t adjustAmount = 0;
    int32_t adjustArg = 0;
    std::string searchLogName;  // the output log file name, kept whole on this host
    Flag brief = 0;
    Flag errNum = 0;
    int32_t maxValue = 0;
    int32_t minValue = 0;
    Flag useXms = 0;

    // Run-wide values of the layout computation (absolute sectors unless said).
    int32_t fatStart = 0;
    int32_t secondFatStart = 0;
    int32_t rootDirStart = 0;
    int32_t rootDirSectors = 0;
    int32_t dataStart = 0;
    int32_t clustersToEndOfDisk = 0;
    int32_t clusterCount = 0;
    int32_t reduction = 0;  // clusters cut off because the disk ends
    int32_t partitionSizeMB = 0;
};

/// The disk geometry the layout is checked against and computed in.
struct DiskGeometry {
    int32_t cylinders = 0;
    int32_t heads = 0;
    int32_t sectorsPerTrack = 0;
};

/// (cylinder × heads + head) × sectors + sector − 1.
int32_t chsToSector(const DiskGeometry& geometry, int32_t cylinder, int32_t head, int32_t sector);

/// Runs every check, printing a message for each that fails (through
/// printAndLog); true only when all pass.
bool validateLayoutArguments(const PartitionLayout& layout, const DiskGeometry& geometry, Output& out);

/// Steps 1 to 8: cluster size, partition start, FAT starts, fixed fields,
/// cluster count, reduction, size in MB, lastCluster.
void computeLayoutBase(PartitionLayout& layout, const DiskGeometry& geometry);
/// Step 9: the sector range shift (FROM, TO, ADJUST).
void computeRangeShift(PartitionLayout& layout, const DiskGeometry& geometry);
/// Steps 10 to 12: data start, assumed damage, fdisk damage.
void computeDamageAreas(PartitionLayout& layout, const DiskGeometry& geometry);
/// All twelve steps in order.
void computeLayout(PartitionLayout& layout, const DiskGeometry& geometry);

/// The first sector of cluster c (c ≥ 2).
int32_t firstSectorOfCluster(const PartitionLayout& layout, int32_t cluster);

/// True when the FAT holds 4-byte entries (more than 256 sectors).
inline bool fatHas32BitEntries(const PartitionLayout& layout) { return layout.fatSizeArg > FAT16_MAX_FAT_SECTORS; }

}  // namespace salvor
