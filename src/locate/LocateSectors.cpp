/*
 * Decides from one sector's bytes whether a FAT or a directory may begin there, and boils a match
 * down to a few values. The FAT test reads the same bytes as 16-bit and as 32-bit entries
 * independently, so a sector can pass as both. The hash gives copies of a FAT an equal key for
 * pairing later. A directory needs its first two names to match before its dates are looked at. No
 * state is kept between calls.
 */
#include "locate/LocateSectors.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "fat/DirEntry.h"

namespace salvor {

namespace {

constexpr uint32_t FAT16_MEDIA_HIGH = 0xFF00;
constexpr uint16_t FAT16_CLEAN_BITS = 0xC000;  // clean shutdown | no hard error
constexpr uint16_t FAT16_END_MARK = 0xFFFF;
constexpr uint32_t FAT16_HIGHEST_CLUSTER = 0xFFF6;
constexpr uint32_t FAT16_BAD = 0xFFF7;

constexpr uint32_t FAT32_ENTRY_BITS = 0x0FFFFFFF;  // the top four bits are reserved
constexpr uint32_t FAT32_MEDIA_HIGH = 0x0FFFFF00;
constexpr uint32_t FAT32_CLEAN_BITS = 0x0C000000;
constexpr uint32_t FAT32_END_MARK = 0x0FFFFFFF;
constexpr uint32_t FAT32_HIGHEST_CLUSTER = 0x0FFFFFF6;
constexpr uint32_t FAT32_BAD = 0x0FFFFFF7;

constexpr int FAT16_ENTRIES = SECTOR_SIZE / 2, FAT32_ENTRIES = SECTOR_SIZE / 4;

bool isMediaByte(uint32_t media) { return media == 0xF0 || media >= 0xF8; }

/// Free, a cluster of the disk, bad or an end mark.
bool plausibleEntry(uint32_t value, uint32_t highestCluster, uint32_t bad) {
    // Value 1 fails, and so does the gap between highestCluster and the bad mark: with 1000
    // clusters as the highest, 1001 is refused but FFF7h passes for FAT16.
    return value == 0 || (value >= 2 && value <= highestCluster) || value >= bad;
}

bool fat16Start(const uint8_t* b, int64_t highestCluster) {
    uint32_t entry0 = readLe16(b, 0);
    if ((entry0 & FAT16_MEDIA_HIGH) != FAT16_MEDIA_HIGH || !isMediaByte(entry0 & 0xFF)) return false;
    if (uint16_t(readLe16(b, 2) | FAT16_CLEAN_BITS) != FAT16_END_MARK) return false;
    // Clamped before narrowing, since a negative limit would turn into a huge unsigned one; the
    // upper bound keeps cluster numbers below the bad mark.
    uint32_t highest = uint32_t(std::clamp<int64_t>(highestCluster, 0, FAT16_HIGHEST_CLUSTER));
    for (int i = 2; i < FAT16_ENTRIES; ++i) {
        if (!plausibleEntry(readLe16(b, 2 * i), highest, FAT16_BAD)) return false;
    }
    return true;
}

bool fat32Start(const uint8_t* b, int64_t highestCluster) {
    uint32_t entry0 = readLe32(b, 0) & FAT32_ENTRY_BITS;
    if ((entry0 & FAT32_MEDIA_HIGH) != FAT32_MEDIA_HIGH || !isMediaByte(entry0 & 0xFF)) return false;
    // The OR makes both state bits count as set, so 03FFFFFFh passes like 0FFFFFFFh; the mask then
    // drops the reserved bits, which may hold anything.
    if (((readLe32(b, 4) | FAT32_CLEAN_BITS) & FAT32_ENTRY_BITS) != FAT32_END_MARK) return false;
    uint32_t highest = uint32_t(std::clamp<int64_t>(highestCluster, 0, FAT32_HIGHEST_CLUSTER));
    for (int i = 2; i < FAT32_ENTRIES; ++i) {
        if (!plausibleEntry(readLe32(b, 4 * i) & FAT32_ENTRY_BITS, highest, FAT32_BAD)) return false;
    }
    return true;
}

// date word: bits 15..9 year-1980 | 8..5 month | 4..0 day
bool isValidDate(uint16_t date) {
    int month = date >> 5 & 0x0F, day = date & 0x1F;
    return month >= 1 && month <= 12 && day >= 1;
}

}  // namespace

uint8_t fatStartWidths(ConstSectorBuffer sector, int64_t highestCluster) {
    const uint8_t* b = sector.data();
    // Most sectors fail here: both widths begin media byte, FFh, FFh.
    if (b[1] != 0xFF || b[2] != 0xFF || !isMediaByte(b[0])) return 0;
    uint8_t widths = 0;
    // Both bits get set when, for example, F8h is followed by seven FFh bytes and zeros: the
    // 16-bit reading sees end marks in entries 2 and 3, the 32-bit one a valid entry 1.
    if (fat16Start(b, highestCluster)) widths |= FAT_START_16;
    if (fat32Start(b, highestCluster)) widths |= FAT_START_32;
    return widths;
}

uint64_t fatStartHash(ConstSectorBuffer sector) {
    const uint8_t* b = sector.data();
    uint64_t hash = 0x243F6A8885A308D3;
    for (int at = 0; at < SECTOR_SIZE; at += 8) {
        uint64_t word = uint64_t(readLe32(b, at + 4)) << 32 | readLe32(b, at);
        // The width is not known here, so the state bits of both are cleared. Under the 16-bit
        // reading this also hides two bits of entry 3, so equal hashes do not prove equal sectors.
        if (at == 0) {
            // entry 1 as FAT16 ends at byte 3, as FAT32 at byte 7
            word &= ~(uint64_t(FAT16_CLEAN_BITS) << 16 | uint64_t(FAT32_CLEAN_BITS) << 32);
        }
        hash = (hash ^ word) * 0x9E3779B97F4A7C15;
        // Multiplying carries differences only towards the high bits; this folds them back down
        // before the next word.
        hash ^= hash >> 29;
    }
    return hash;
}

std::optional<DirectoryHead> readDirectoryHead(ConstSectorBuffer sector) {
    const uint8_t* b = sector.data();
    if (!slotNameIs(b, DOT_NAME) || !slotNameIs(b + SLOT_SIZE, DOT_DOT_NAME)) return std::nullopt;
    return DirectoryHead{slotFirstCluster(b), newestEntryDate(sector)};
}

uint16_t newestEntryDate(ConstSectorBuffer sector) {
    uint16_t newest = 0;
    for (int at = 0; at < SECTOR_SIZE; at += SLOT_SIZE) {
        const uint8_t* slot = sector.data() + at;
        if (slot[0] == 0) break;
        // A long name piece holds name characters where other slots hold the date.
        if (slot[0] == DELETED_MARK || slot[SLOT_ATTR] == ATTR_LONG_NAME) continue;
        uint16_t date = readLe16(slot, SLOT_DATE);
        // Year, month and day run from high bits to low, so plain comparison orders dates: 5821h
        // (1 January 2024) exceeds 579Fh (31 December 2023).
        if (isValidDate(date)) newest = std::max(newest, date);
    }
    return newest;
}

}  // namespace salvor
