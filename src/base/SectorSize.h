#pragma once
#include <cstdint>
#include <span>

namespace salvor {

/// Every disk the program reads has sectors of this many bytes.
constexpr int SECTOR_SIZE = 512;

/// The byte fdisk fills a new partition's sectors with: slots, FAT sectors and
/// file data that still hold it were never written since.
constexpr uint8_t FDISK_FILLER_BYTE = 0xF6;

using SectorBuffer = std::span<uint8_t, SECTOR_SIZE>;
using ConstSectorBuffer = std::span<const uint8_t, SECTOR_SIZE>;

}  // namespace salvor
