#include "partition/PartitionExtent.h"

#include <algorithm>

#include "partition/PartitionLayout.h"

namespace salvor {

std::optional<SectorExtent> partitionExtent(const PartitionNumbers& numbers, const DiskInfo& geometry) {
    if (geometry.heads < 1 || geometry.sectorsPerTrack < 1) return std::nullopt;
    // The run's own layout computation, so that the extent is what the run reads.
    PartitionLayout layout;
    layout.cylinder = numbers.cylinder;
    layout.head = numbers.head;
    layout.sector = numbers.sector;
    layout.fatSizeArg = numbers.fatSize;
    layout.clusterKB = numbers.clusterKB;
    layout.root = numbers.root;
    const DiskGeometry disk{geometry.cylinders, geometry.heads, geometry.sectorsPerTrack};
    computeLayoutBase(layout, disk);
    computeDamageAreas(layout, disk);

    const int64_t first = std::max<int64_t>(0, std::min(layout.partitionStart, layout.fatStart));
    // clusters 2 to lastCluster follow the data start
    const int64_t last =
        int64_t(layout.dataStart) + (int64_t(layout.lastCluster) - 1) * layout.sectorsPerCluster - 1;
    // A layout without clusters still holds its FATs and root directory.
    return SectorExtent{first, std::max({last, int64_t(layout.dataStart) - 1, first})};
}

}  // namespace salvor
