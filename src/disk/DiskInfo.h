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
    /// Where a disk read by sector number ends, past its last whole cylinder;
    /// 0 for one that ends at whole cylinders (read by CHS alone).
    int64_t sectorCount = 0;

    int64_t wholeCylinderSectors() const { return int64_t(cylinders) * heads * sectorsPerTrack; }
    /// The sectors the layout and the reads of the data reach.
    int64_t totalSectors() const { return sectorCount > 0 ? sectorCount : wholeCylinderSectors(); }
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

    /// Read by sector number (BIOS extensions, IDE by LBA): the disk ends at
    /// its last sector, not at its last whole cylinder.
    bool readBySectorNumber() const { return id.isBios() ? biosExtensions : ideLba; }
    /// The logical geometry, which the layout and the checks use.
    DiskGeometry geometry() const {
        return {cylinders, heads, sectorsPerTrack, readBySectorNumber() ? int64_t(totalSectors) : 0};
    }
};

}  // namespace salvor
