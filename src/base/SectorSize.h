#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace salvor {

/// Every disk the program reads has sectors of this many bytes.
constexpr int SECTOR_SIZE = 512;

/// The byte fdisk fills a new partition's sectors with: slots, FAT sectors and
/// file data that still hold it were never written since.
constexpr uint8_t FDISK_FILLER_BYTE = 0xF6;

using SectorBuffer = std::span<uint8_t, SECTOR_SIZE>;
using ConstSectorBuffer = std::span<const uint8_t, SECTOR_SIZE>;

// Read through a volatile so that the library's copy runs: for a constant 512
// the compiler inlines a string move that is several times slower, and this
// copy is on the path of every sector of a scan.
inline const volatile size_t SECTOR_COPY_LENGTH = SECTOR_SIZE;

/// One sector's 512 bytes.
inline void copySector(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, SECTOR_COPY_LENGTH); }

}  // namespace salvor
