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

/// What the partition's sector and FAT reads work with, for one program start.
struct PartitionAccess {
    const PartitionLayout& layout;
    DiskReader& reader;
    const DiskInfo& disk;
    BadSectorList& badSectors;
    FatSource& fat;
};

/// Through the read-ahead caches A, B and C, or one sector alone (Plain).
bool readPartitionSectorA(PartitionAccess& partition, SectorBuffer buffer, int32_t sector);
bool readPartitionSectorB(PartitionAccess& partition, SectorBuffer buffer, int32_t sector);
bool readPartitionSectorC(PartitionAccess& partition, SectorBuffer buffer, int32_t sector);
bool readPartitionSectorPlain(PartitionAccess& partition, SectorBuffer buffer, int32_t sector);
/// The sector readPartitionSectorA (B) gives, where it would take it from the
/// block that cache A (B) holds: no read, nothing listed or counted. False
/// otherwise, with nothing done.
bool partitionSectorHeldA(PartitionAccess& partition, SectorBuffer buffer, int32_t sector);
bool partitionSectorHeldB(PartitionAccess& partition, SectorBuffer buffer, int32_t sector);
/// The sector readPartitionSectorPlain reads, where the host holds it, with no
/// copy: valid until the next read. Null when it cannot be had so (a read that
/// fails, a sector the mapfile or an earlier failure rules out, a path with no
/// such bytes); readPartitionSectorPlain then gives the same bytes or failure.
const uint8_t* readPartitionSectorInPlace(PartitionAccess& partition, int32_t sector);
/// The count sectors from first that readPartitionSectorC reads one by one,
/// where the host holds them, with no copy: valid until the next read. Null
/// when they cannot be had so: also for a run the range shift splits, and for
/// a run that cache C would read alone near a failure. The sectors read one by
/// one then give the same bytes or failures.
const uint8_t* readPartitionSectorsInPlace(PartitionAccess& partition, int32_t first, int count);

}  // namespace salvor
