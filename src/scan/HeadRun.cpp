/*
 * Serves cluster heads from one held block and counts those taken, so that settle can report them
 * to the partition as one stride.
 */
#include "scan/HeadRun.h"

#include <algorithm>

#include "base/SectorSize.h"

namespace salvor {

const uint8_t* HeadRun::head(int32_t c, int32_t last) {
    const int32_t stride = ctx_.layout.computed.sectorsPerCluster;
    if (bytes_ != nullptr && c == firstCluster_ + taken_ && taken_ < count_) {
        // With 8 sectors per cluster, successive heads lie 4096 bytes apart.
        return bytes_ + size_t(taken_++) * size_t(stride) * SECTOR_SIZE;
    }
    // Settling also clears the old run, so a null return below leaves none behind.
    settle();
    const int64_t sector = ctx_.layout.computed.clusterSector(c);
    if (stride < 1 || c > last || sector < 0 || sector > INT32_MAX) return nullptr;
    // For c 10 and last 12 this asks for 3 heads.
    const int most = int(std::min<int64_t>(MOST_HEADS, int64_t(last) - c + 1));
    const HeldStride held = ctx_.partition.heldDirectStride(int32_t(sector), stride, most);
    if (held.count < 1) return nullptr;
    firstCluster_ = c;
    count_ = held.count;
    bytes_ = held.first;
    taken_ = 1;
    return bytes_;
}

void HeadRun::settle() {
    if (taken_ > 0) {
        // The run's first sector fits: head() took it only then.
        const auto firstSector = int32_t(ctx_.layout.computed.clusterSector(firstCluster_));
        ctx_.partition.takeDirectStride(firstSector, ctx_.layout.computed.sectorsPerCluster, taken_);
    }
    bytes_ = nullptr;
    count_ = taken_ = 0;
}

}  // namespace salvor
