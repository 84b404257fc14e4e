#pragma once
// The sectors a partition spans, from the numbers typed for it: what the run
// reads, and so what it must never write to.

#include <cstdint>
#include <optional>

#include "disk/DiskInfo.h"

namespace salvor {

/// The numbers that place the partition, as typed or read back from a search log.
struct PartitionNumbers {
    int32_t cylinder = 0;
    int32_t head = 0;
    int32_t sector = 0;  // of the FAT start
    int32_t fatSize = 0;
    int32_t clusterKB = 0;
    int32_t root = 0;
};

/// Absolute sectors, first to last inclusive.
struct SectorExtent {
    int64_t first = 0;
    int64_t last = 0;
    bool operator==(const SectorExtent&) const = default;
};

/// From the partition's first sector (sector 1 of the cylinder and head) to
/// the last sector of the layout's last cluster, laid out on the geometry as
/// the run lays it out. Nothing when the geometry has no heads or sectors.
std::optional<SectorExtent> partitionExtent(const PartitionNumbers& numbers, const DiskInfo& geometry);

}  // namespace salvor
