#pragma once
// The sizes that tell FAT16 from FAT32, shared by the layout and locate.

#include <cstdint>

namespace salvor {

/// A FAT of more than this many sectors is FAT32 and holds 4-byte entries.
constexpr int32_t FAT16_MAX_FAT_SECTORS = 256;
constexpr int32_t ROOT_ENTRIES_PER_SECTOR = 16;

/// The rule that makes a FAT size FAT32: the validation of the root argument,
/// the root entry count of the layout and the FAT entry width all follow it.
inline bool fatSizeMeansFat32(int32_t fatSectors) { return fatSectors > FAT16_MAX_FAT_SECTORS; }

}  // namespace salvor
