#include "partition/PartitionExtent.h"

#include <algorithm>

#include "partition/PartitionLayout.h"

namespace salvor {

std::optional<SectorExtent> partitionExtent(const PartitionNumbers& numbers, const DiskInfo& geometry) {
    if (geometry.heads < 1 || geometry.sectorsPerTrack < 1) return std::nullopt;
    // The run's own layout computation, so that the extent is what the run reads.
    PartitionLayout layout;
    layout.args.cylinder = numbers.cylinder;
    layout.args.head = numbers.head;
    layout.args.sector = numbers.sector;
    layout.args.fatSizeArg = numbers.fatSize;
    layout.args.clusterKB = numbers.clusterKB;
    layout.args.root = numbers.root;
    const DiskGeometry disk = geometry.geometry();
    computeLayoutBase(layout, disk);
    const ComputedLayout& c = layout.computed;

    const int64_t first = std::max<int64_t>(0, std::min(c.partitionStart, c.fatStart));
    // clusters 2 to lastCluster follow the data start
    const int64_t last = c.clusterSector(c.lastCluster + 1) - 1;
    // A layout without clusters still holds its FATs and root directory.
    return SectorExtent{first, std::max({last, c.clusterSector(2) - 1, first})};
}

}  // namespace salvor
