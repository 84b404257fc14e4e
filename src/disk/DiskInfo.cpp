/*
 * Converts a cylinder, head and sector address to an absolute sector number.
 */
#include "disk/DiskInfo.h"

namespace salvor {

std::optional<int32_t> chsToSector(const DiskGeometry& geometry, int32_t cylinder, int32_t head, int32_t sector) {
    // Sectors count from 1: with 255 heads and 63 sectors, cylinder 1, head 0, sector 1 gives
    // 16065.
    int64_t absolute = (int64_t(cylinder) * geometry.heads + head) * geometry.sectorsPerTrack + sector - 1;
    if (absolute < INT32_MIN || absolute > INT32_MAX) return std::nullopt;
    return int32_t(absolute);
}

}  // namespace salvor
