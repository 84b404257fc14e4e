#pragma once
// What a pass over the whole disk asks of each sector: does a FAT begin here,
// does a directory begin here. Pure functions of the sector's bytes.

#include <cstdint>
#include <optional>

#include "base/SectorSize.h"

namespace salvor {

/// FAT entry widths a first FAT sector may have, as bits.
constexpr uint8_t FAT_START_16 = 1, FAT_START_32 = 2;

/// The widths for which the sector reads as the first sector of a FAT: entry 0
/// is the media byte F0h or F8h to FFh with all higher bits set, entry 1 an end
/// mark whose clean-shutdown and hard-error bits may be either way, and every
/// later entry is free, a cluster from 2 to highestCluster, bad or an end mark.
/// 0 when it reads as neither.
uint8_t fatStartWidths(ConstSectorBuffer sector, int64_t highestCluster);

/// The same for both copies of a FAT: the bits of entry 1 that a clean
/// shutdown clears, which one copy may hold and the other not, do not count.
uint64_t fatStartHash(ConstSectorBuffer sector);

/// The first two slots of a directory's first cluster, as the cluster scan
/// finds a directory.
struct DirectoryHead {
    int32_t dotCluster = 0;
    uint16_t newestDate = 0;  // DOS date word of the newest entry in the sector, 0 when none
};

/// Nothing unless slot 0 is "." and slot 1 "..".
std::optional<DirectoryHead> readDirectoryHead(ConstSectorBuffer sector);

/// The newest valid date among the sector's slots up to the end of the
/// directory (a slot that begins with 0), leaving out deleted slots and long
/// name pieces; 0 when there is none.
uint16_t newestEntryDate(ConstSectorBuffer sector);

}  // namespace salvor
