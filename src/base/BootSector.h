#pragma once
// The fields of a FAT boot sector that the program reads: enough to tell
// FAT32 from FAT16 and to find the volume serial number.

namespace salvor {

/// Sectors per FAT in the 16-bit field; 0 on FAT32, which keeps it at offset 36.
constexpr int BOOT_FAT_SECTORS_16 = 22;
/// The volume serial number of a FAT12 or FAT16 boot sector.
constexpr int BOOT_SERIAL_FAT16 = 39;
/// The volume serial number of a FAT32 boot sector.
constexpr int BOOT_SERIAL_FAT32 = 67;

}  // namespace salvor
