#pragma once
// What a candidate layout needs beyond the records of the pass, read again
// from the disk: how far its two FAT copies agree, and the FAT32 root cluster.

#include <cstdint>

#include "disk/DiskInfo.h"
#include "disk/SectorReads.h"
#include "locate/LocateLayouts.h"

namespace salvor {

/// Sets equalFatSectors and differingFatSectors: each sector of the first
/// copy against the sector of the second copy (where the layout puts it). A
/// sector that cannot be read in either copy counts as neither.
void compareFatCopies(DiskReader& reader, const DiskInfo& disk, LayoutCandidate& candidate);

/// The root cluster of a FAT32 layout: 2 when cluster 2 holds directory slots
/// that are not "." and ".." (mkfs puts the root there); otherwise the lowest
/// such cluster that begins a chain in the first FAT; 2 when none is found.
int32_t findRootCluster(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& candidate);

/// Whether the layout's first FAT copy marks the cluster in use; a cluster
/// whose entry cannot be read counts as free.
bool clusterInUse(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& layout, int64_t cluster);

/// Whether the layout's root begins with something a directory could hold:
/// for FAT16 the root area's first sector, for FAT32 the first sector of
/// cluster 2, which holds root slots (not "." and "..") or never was used.
bool rootLooksLikeDirectory(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& layout);

/// The size of a FAT whose second copy is gone and that no directory
/// confirms: the smallest size past the FAT's sectors in use where the root
/// begins (for FAT16 the root area, for FAT32 cluster 2) with every sector
/// between them one that a FAT of this width may hold. 0 when there is none
/// within a few thousand sectors.
int32_t loneFatSectors(DiskReader& reader, const DiskInfo& disk, int32_t fatStart, uint8_t width, int64_t diskSectors);

/// Slots of a directory that has no "." and ".." entries: the first slot in
/// use, and the sector passes the cluster scan's plausibility test.
bool holdsRootSlots(ConstSectorBuffer sector, int32_t lastCluster);

}  // namespace salvor
