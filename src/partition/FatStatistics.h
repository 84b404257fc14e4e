#pragma once
// What the FAT itself says, counted over one whole copy of it.

#include <cstdint>

#include "base/SectorSize.h"
#include "partition/FatSectorStore.h"
#include "partition/PartitionSectors.h"

namespace salvor {

struct FatStatistics {
    int32_t fatChainEnds = 0;  // entries marking the end of a chain
    int32_t fatLinks = 0;      // entries holding a next-cluster value
};

/// Counts the entries of one FAT sector; the first sector of the FAT skips
/// the two reserved entries.
void countFatSector(ConstSectorBuffer sector, bool fourByteEntries, bool firstSector, FatStatistics& statistics);

/// Every sector of one FAT copy as readFatSector gives it, whatever each read
/// returned; a sector kept good already is taken from kept, not read again.
FatStatistics countFatEntries(PartitionAccess& partition, const FatSectorStore& kept);

}  // namespace salvor
