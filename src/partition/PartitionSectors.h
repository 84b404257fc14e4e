#pragma once
// The sector reads of the examined partition: every sector goes through the
// range shift, and a sector that failed once, or lies near one that did, is
// never read through a read-ahead block again.

#include <cstdint>

#include "base/SectorSize.h"
#include "disk/DiskInfo.h"
#include "disk/SectorReads.h"
#include "partition/BadSectorList.h"
#include "partition/PartitionLayout.h"

namespace salvor {

struct FatSource;

/// What the partition's sector and FAT reads work with, for one program start,
/// and the partition's sector reads.
struct PartitionAccess {
    const PartitionLayout& layout;
    DiskReader& reader;
    const DiskInfo& disk;
    BadSectorList& badSectors;
    FatSource& fat;

    /// One sector through one of the reader's read-ahead caches: A and B read
    /// the FAT and the boot sectors, C directories and files.
    bool read(SectorCache& cache, SectorBuffer buffer, int32_t sector);
    /// One sector alone, with no read-ahead.
    bool readDirect(SectorBuffer buffer, int32_t sector);
    /// The sector read(cache, ...) gives, where it would take it from the
    /// block the cache holds: no read, nothing listed or counted. False
    /// otherwise, with nothing done.
    bool peek(const SectorCache& cache, SectorBuffer buffer, int32_t sector);
    /// The sector readDirect reads, where the host holds it, with no copy:
    /// valid until the next read. Null when it cannot be had so (a read that
    /// fails, a sector the mapfile or an earlier failure rules out, a path
    /// with no such bytes); readDirect then gives the same bytes or failure.
    const uint8_t* readDirectInPlace(int32_t sector);
    /// Of the readDirectInPlace() reads of sector + k × stride (count of
    /// them), the leading ones that would each hand over their bytes, found
    /// without a read or any change: short of the range shift's edge, of a
    /// sector the mapfile marks or an earlier failure listed. takeDirectStride()
    /// then leaves everything as those reads would have; no other read may
    /// come in between. The scan's heads of a run of clusters.
    HeldStride heldDirectStride(int32_t sector, int32_t stride, int count);
    void takeDirectStride(int32_t sector, int32_t stride, int count);
    /// The count sectors from first that read(cache C, ...) reads one by one,
    /// where the host holds them, with no copy: valid until the next read.
    /// Null when they cannot be had so: also for a run the range shift splits,
    /// and for a run that cache C would read alone near a failure. The sectors
    /// read one by one then give the same bytes or failures.
    const uint8_t* readRunInPlace(int32_t first, int count);
    /// The disk's mapfile marks the sector (after the range shift) as not
    /// rescued: its reads fail without asking the disk.
    bool unrescued(int32_t sector) const { return unrescuedDiskSector(sector).has_value(); }
    /// Then the disk's own number of that sector.
    std::optional<int32_t> unrescuedDiskSector(int32_t sector) const;
};

}  // namespace salvor
