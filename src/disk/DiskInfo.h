#pragma once
#include <cstdint>
#include <optional>

#include "disk/DiskId.h"

namespace salvor {

/// A disk's cylinders, heads and sectors per track.
struct DiskGeometry {
    int32_t cylinders = 0;
    int32_t heads = 0;
    int32_t sectorsPerTrack = 0;

    int64_t totalSectors() const { return int64_t(cylinders) * heads * sectorsPerTrack; }
};

/// (cylinder × heads + head) × sectorsPerTrack + sector − 1; nothing when that
/// leaves the 32-bit range.
std::optional<int32_t> chsToSector(const DiskGeometry& geometry, int32_t cylinder, int32_t head, int32_t sector);

/// The examined disk: which it is, its logical geometry, size and access method.
struct DiskInfo {
    DiskId id;
    int32_t cylinders = 0;  // logical; -1 when an IDE device did not answer IDENTIFY
    int32_t heads = 0;
    int32_t sectorsPerTrack = 0;
    int32_t totalSectors = 0;  // reads must end at or before it
    bool ideLba = false;
    int16_t ideHeads = 0;
    int16_t ideSectors = 0;
    bool biosExtensions = false;
    int16_t ideMultiple = 0;
    int16_t biosCylinders = 0;  // as function 08h reports them
    int16_t biosHeads = 0;
    int16_t biosSectors = 0;

    /// The logical geometry, which the layout and the checks use.
    DiskGeometry geometry() const { return {cylinders, heads, sectorsPerTrack}; }
};

}  // namespace salvor
