#pragma once
// A FAT entry as the chains read it: FAT32 entries four bytes, signed, with no
// bits masked; FAT16 entries unsigned; the answers a look-up can give.

#include <cstdint>

#include "base/ByteOrder.h"
#include "partition/PartitionLayout.h"

namespace salvor {

constexpr int32_t END_OF_CHAIN = 0x0FFFFFFF;
constexpr int32_t CLUSTER_FREE = 0;
constexpr int32_t CLUSTER_INVALID = -1;
constexpr int32_t FAT_SECTOR_UNREADABLE = -2;

/// log2 of the entries in one FAT sector: a cluster of 2 or more finds its
/// sector by a shift, which every step of a chain pays for.
inline int32_t entryShift(const ComputedLayout& layout) { return layout.fat32() ? 7 : 8; }
inline int32_t entriesPerFatSector(const ComputedLayout& layout) { return 1 << entryShift(layout); }

/// The highest entry index the FAT can hold.
inline int64_t capacityIndex(const ComputedLayout& layout) {
    return int64_t(layout.fatSizeSectors) * entriesPerFatSector(layout) - 1;
}

inline int64_t entryAt(const ComputedLayout& layout, const uint8_t* bytes, int32_t index) {
    if (layout.fat32()) return static_cast<int32_t>(readLe32(bytes, index * 4));
    return readLe16(bytes, index * 2);
}

inline bool isEndMark(const ComputedLayout& layout, int64_t entry) {
    if (layout.fat32()) return entry == 0x0FFFFFFF || entry == 0x0FFFFFF8 || entry == -8;  // -8: FFFFFFF8h
    return entry == 0xFFFF || entry == 0xFFF8;
}

/// END_OF_CHAIN, the next cluster (not compared with lastCluster), 1 passed
/// on, CLUSTER_FREE, CLUSTER_INVALID or FAT_SECTOR_UNREADABLE.
inline int32_t classifyEntry(const ComputedLayout& layout, int64_t entry) {
    if (isEndMark(layout, entry)) return END_OF_CHAIN;
    if (entry == FAT_SECTOR_UNREADABLE) return FAT_SECTOR_UNREADABLE;
    if (entry < -1 || entry > capacityIndex(layout)) return CLUSTER_INVALID;
    return static_cast<int32_t>(entry);
}

}  // namespace salvor
