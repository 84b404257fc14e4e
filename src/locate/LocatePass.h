#pragma once
// One pass over the whole disk, start to end, in large sequential reads, that
// records where FATs and directories may begin.

#include <cstddef>
#include <cstdint>

#include "disk/DiskInfo.h"
#include "disk/SectorReads.h"
#include "locate/LocateRecords.h"

namespace salvor {

/// Told how far the pass has come, after every read.
class PassProgress {
public:
    virtual ~PassProgress() = default;
    virtual void passed(int64_t sectorsDone, int64_t sectorsTotal) = 0;
};

struct PassLimits {
    size_t fatStarts = MAX_FAT_STARTS;
    size_t directoryHeads = MAX_DIRECTORY_HEADS;
};

/// Reads sectors 0 to totalSectors − 1 of the disk. A large read that fails is
/// read again sector by sector, so that one bad sector costs one sector.
LocateRecords passOverDisk(DiskReader& reader, const DiskInfo& disk, PassProgress& progress,
                           const PassLimits& limits = {});

}  // namespace salvor
