#pragma once
// The records that BIOS disk calls exchange through low memory, and the
// function numbers: shared by the callers and by the host's BIOS emulation.

#include <cstdint>

#include "base/SectorSize.h"

namespace salvor {

constexpr uint8_t BIOS_READ_SECTORS = 0x02;
constexpr uint8_t BIOS_DRIVE_PARAMETERS = 0x08;
constexpr uint8_t BIOS_EXTENSIONS_CHECK = 0x41;
constexpr uint8_t BIOS_EXTENDED_READ = 0x42;
constexpr uint8_t BIOS_EXTENDED_PARAMETERS = 0x48;

constexpr uint16_t EXTENSIONS_ASK = 0x55AA;
constexpr uint16_t EXTENSIONS_ANSWER = 0xAA55;
constexpr uint8_t FIRST_BIOS_DRIVE = 0x80;

/// Disk address packet of the extended read.
constexpr int PACKET_SIZE = 16;
constexpr int PACKET_LENGTH = 0, PACKET_COUNT = 2, PACKET_BUFFER_OFFSET = 4, PACKET_BUFFER_SEGMENT = 6,
              PACKET_SECTOR_LOW = 8, PACKET_SECTOR_HIGH = 12;
/// The most sectors one extended read moves.
constexpr int MAX_EXTENDED_COUNT = 127;

/// Result buffer of the extended drive parameters.
constexpr int PARAMETERS_SIZE = 30;
constexpr int PARAMETERS_MIN_SIZE = 26;  // the buffer without the configuration pointer
constexpr int PARAMETERS_LENGTH = 0, PARAMETERS_FLAGS = 2, PARAMETERS_CYLINDERS = 4, PARAMETERS_HEADS = 8,
              PARAMETERS_SECTORS = 12, PARAMETERS_TOTAL_LOW = 16, PARAMETERS_TOTAL_HIGH = 20,
              PARAMETERS_BYTES_PER_SECTOR = 24, PARAMETERS_CONFIGURATION = 26;

/// Where the program keeps these records and its sector buffer in low memory.
constexpr uint16_t PACKET_SEGMENT = 0x0000, PACKET_OFFSET = 0x0600;
constexpr uint16_t PARAMETERS_SEGMENT = 0x0000, PARAMETERS_OFFSET = 0x0700;
constexpr uint16_t TRANSFER_SEGMENT = 0x1000, TRANSFER_OFFSET = 0x0000;
constexpr uint32_t TRANSFER_BYTES = 0x10000;
/// The read-ahead blocks of the sector caches, which the BIOS fills in place:
/// three slots of 32 sectors from 0100h:0000h on, below the transfer buffer,
/// then one sector for direct reads (the scan's cluster heads).
constexpr uint16_t CACHE_BLOCKS_SEGMENT = 0x0100;
constexpr uint32_t CACHE_BLOCK_SLOT_BYTES = 0x4000;
constexpr int CACHE_BLOCK_SLOTS = 3;
constexpr int DIRECT_SECTOR_SLOT = CACHE_BLOCK_SLOTS;
constexpr uint32_t DIRECT_SECTOR_BYTES = SECTOR_SIZE;
constexpr uint32_t IN_PLACE_AREA_BYTES = CACHE_BLOCK_SLOT_BYTES * CACHE_BLOCK_SLOTS + DIRECT_SECTOR_BYTES;
/// The block of a pass over the whole disk, above the transfer buffer: the
/// largest extended read, which the BIOS fills in place as well.
constexpr int PASS_BLOCK_SLOT = DIRECT_SECTOR_SLOT + 1;
constexpr uint16_t PASS_BLOCK_SEGMENT = 0x2000;
constexpr uint32_t PASS_BLOCK_BYTES = uint32_t(MAX_EXTENDED_COUNT) * SECTOR_SIZE;

}  // namespace salvor
