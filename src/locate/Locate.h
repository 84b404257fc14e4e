#pragma once
// From a disk alone to the layouts a search can be run with: one pass over
// the disk, the layouts its records suggest, and the few best of them checked
// against the disk again.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/DiskInfo.h"
#include "disk/SectorReads.h"
#include "locate/LocateLayouts.h"
#include "locate/LocatePass.h"

namespace salvor {

constexpr size_t MAX_LISTED_LAYOUTS = 10;
constexpr size_t MAX_LISTED_UNCONFIRMED = 8;

struct LocateResult {
    // Best first: at most MAX_LISTED_LAYOUTS confirmed or tied, then at most
    // MAX_LISTED_UNCONFIRMED unconfirmed.
    std::vector<LayoutCandidate> layouts;
    int32_t unconfirmedNotListed = 0;
    int64_t sectorsPassed = 0;
    int64_t sectorsUnreadable = 0;
    bool fatStartsCapped = false;
    bool headsCapped = false;
};

LocateResult locateFileSystems(DiskReader& reader, const DiskInfo& disk, PassProgress& progress,
                               const PassLimits& limits = {});

}  // namespace salvor
