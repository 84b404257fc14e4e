#pragma once
// From the records of a pass to the partition layouts they suggest: pairs of
// FAT copies give the FAT's place and size, and the directory heads vote for
// the data start and the cluster size. Records in, candidates out.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "locate/LocateRecords.h"

namespace salvor {

/// How sure a layout is: directory heads (or the files of its root) fix its
/// cluster size; the heads fit several sizes equally and nothing on the disk
/// told them apart; or no directory confirms the FAT at all.
enum class Certainty : uint8_t { confirmed, tied, unconfirmed };

constexpr int CLUSTER_SHIFTS = 8;  // clusters of 1, 2, 4 … 128 sectors
constexpr uint8_t ALL_CLUSTER_SHIFTS = 0xFF;
constexpr int64_t USUAL_ROOT_SECTORS = 32;  // 512 entries
// A run of sectors that all read as the same FAT start gives many pairs: only
// so many later copies are looked at for each start and entry width.
constexpr size_t PARTNERS_PER_WIDTH = 4;

/// One layout a search could be run with, and how well the disk fits it.
struct LayoutCandidate {
    int32_t fatStart = 0;  // absolute sector of the first FAT copy
    int32_t fatSectors = 0;
    int32_t sectorsPerCluster = 0;
    int32_t dataStart = 0;    // first sector of cluster 2
    int32_t rootEntries = 0;  // FAT16
    int32_t rootCluster = 2;  // FAT32
    int32_t clusterCount = 0;  // as the search counts them on this disk
    bool oneFatCopy = false;   // no second copy was found; its place is assumed
    int32_t fittingHeads = 0;  // directory heads where this layout expects them
    int32_t misfitHeads = 0;   // other directory heads inside the data area
    uint16_t newestDate = 0;   // DOS date word, newest among the fitting heads' entries; 0 when none
    int32_t equalFatSectors = 0;      // FAT sectors whose two copies are equal
    int32_t differingFatSectors = 0;  // FAT sectors whose two copies differ
    // Four-byte entries in a FAT of at most 256 sectors: a search takes such a
    // FAT for FAT16, and with root 0 lays its data out right after the FATs.
    bool smallFat32 = false;
    uint8_t openShifts = 0;  // bit n: clusters of 1 << n sectors fit the heads as well as this size
    Certainty certainty = Certainty::confirmed;

    /// The FAT size decides the entry width, as in a search.
    bool fat32() const;
    /// The width the FAT was written with.
    bool fourByteEntries() const { return fat32() || smallFat32; }
    int clusterShift() const;
    int32_t lastCluster() const { return clusterCount + 1; }
    /// The data area in MB, as the search header gives the partition size.
    int32_t dataMB() const { return int32_t(int64_t(clusterCount) * sectorsPerCluster / 2 / 1024); }
};

/// Every layout the records' directory heads confirm, in no particular order.
/// diskSectors: where the disk ends for a search, the size it lays a
/// partition out in. A size the heads could not choose among others
/// leaves them all in openShifts.
std::vector<LayoutCandidate> findLayouts(const LocateRecords& records, int64_t diskSectors);

/// Where a layout begins its data: the pair of FAT copies (or the one copy)
/// and the data start the heads voted for.
struct LayoutPlacement {
    int64_t fatStart;
    int64_t fatSectors;
    int64_t dataStart;
    int shift;  // sectors per cluster = 1 << shift
    bool oneFatCopy;
    uint8_t openShifts = 0;  // the sizes that fit the heads as well as shift
    bool smallFat32 = false;
};

/// The candidate a placement makes, its directory heads counted.
LayoutCandidate measurePlacement(const LayoutPlacement& placement, const LocateRecords& records, int64_t diskSectors);

/// Copies of one FAT share a hash: the indexes into starts of each hash, in
/// sector order. A group of thousands is a pattern, not a FAT, so the small
/// groups come first and are looked at while work remains.
std::vector<std::vector<uint32_t>> groupFatStartsByHash(const std::vector<FatStartRecord>& starts);

/// Of the sizes in shifts (bit n: clusters of 1 << n sectors), the smallest
/// for which the FAT covers the disk up to its end, else the largest; -1 when
/// shifts is empty.
int chooseClusterShift(uint8_t shifts, int64_t fatSectors, int64_t dataStart, int64_t diskSectors);

/// The same layout with another cluster size, its heads counted again.
LayoutCandidate withClusterSize(const LayoutCandidate& layout, int shift, const LocateRecords& records,
                                int64_t diskSectors);

/// Best first: confirmed before tied before unconfirmed, then more fitting
/// directory heads, then two FAT copies before one, then FAT copies that
/// agree, then fewer misfits.
void rankLayouts(std::vector<LayoutCandidate>& candidates);

/// The clusters a search counts for this FAT: what the FAT can hold, cut at
/// the end of the disk.
int32_t searchClusterCount(int64_t fatStart, int64_t fatSectors, int64_t sectorsPerCluster, int64_t diskSectors);

}  // namespace salvor
