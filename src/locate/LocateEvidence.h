#pragma once
// What the disk itself says about the cluster sizes a layout leaves open: the
// files its directories hold own chains in the FAT whose lengths agree with
// their sizes at one cluster size only, and a directory's first cluster reads
// as a directory where the right size puts it. A few thousand sectors at most.

#include <cstdint>
#include <span>

#include "disk/DiskInfo.h"
#include "disk/SectorReads.h"
#include "locate/LocateLayouts.h"
#include "locate/LocateRecords.h"

namespace salvor {

struct SizeVerdict {
    uint8_t shifts = 0;    // the sizes still open (bit n: 1 << n sectors)
    bool decided = false;  // one size is left, and the evidence ruled the others out
};

/// Weighs layout.openShifts. heads: the pass's directory heads, in sector
/// order; those where an open size puts their cluster are read. For FAT16 the
/// root area is read too; for a layout no head confirms, cluster 2.
SizeVerdict weighClusterSizes(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& layout,
                              std::span<const DirectoryHeadRecord> heads, int64_t diskSectors);

}  // namespace salvor
