#include "locate/Locate.h"

#include "locate/LocateChecks.h"

namespace salvor {

namespace {

// The FAT copies are read again for this many of the best candidates: enough
// that the order among the listed ones can still change by their agreement.
constexpr size_t CHECKED_LAYOUTS = 2 * MAX_LISTED_LAYOUTS;

}  // namespace

LocateResult locateFileSystems(DiskReader& reader, const DiskInfo& disk, PassProgress& progress,
                               const PassLimits& limits) {
    LocateResult result;
    std::vector<LayoutCandidate> layouts;
    {
        LocateRecords records = passOverDisk(reader, disk, progress, limits);
        result.sectorsPassed = records.sectorsPassed;
        result.sectorsUnreadable = records.sectorsUnreadable;
        result.fatStartsCapped = records.fatStartsCapped;
        result.headsCapped = records.headsCapped;
        // A search lays its partition out up to where the disk ends for it.
        layouts = findLayouts(records, disk.geometry().totalSectors());
    }
    rankLayouts(layouts);
    if (layouts.size() > CHECKED_LAYOUTS) layouts.resize(CHECKED_LAYOUTS);
    for (LayoutCandidate& layout : layouts) compareFatCopies(reader, disk, layout);
    rankLayouts(layouts);
    if (layouts.size() > MAX_LISTED_LAYOUTS) layouts.resize(MAX_LISTED_LAYOUTS);
    for (LayoutCandidate& layout : layouts) {
        if (layout.fat32()) layout.rootCluster = findRootCluster(reader, disk, layout);
    }
    result.layouts = std::move(layouts);
    return result;
}

}  // namespace salvor
