#pragma once
// Good FAT sectors already read, kept by sector number in a bounded two-way
// table, so that a fragmented chain jumping back and forth over the FAT costs
// no new read. A failed read is never kept: such a sector is asked of the
// disk again, as the bad-sector count expects.

#include <cstdint>
#include <memory>
#include <span>

#include "base/SectorSize.h"

namespace salvor {

class FatSectorMemo {
public:
    /// Two ways of this many sets, 32 MiB in all: the whole FAT of a disk with
    /// up to 8 million clusters, whose consecutive sectors put at most two in
    /// a set. A chain of a fragmented file jumps all over the FAT, so a memo
    /// smaller than the FAT reads its sectors again and again.
    static constexpr int32_t SETS = 32768;

    /// The kept bytes of the sector, or null; valid until the next keep.
    const uint8_t* find(int32_t sector);
    /// Keeps the first 512 bytes of bytes as the sector; returns the kept copy
    /// (valid until the next keep), null when sector is negative.
    const uint8_t* keep(int32_t sector, std::span<const uint8_t, SECTOR_SIZE> bytes);

private:
    static constexpr int WAYS = 2;
    static constexpr size_t SLOTS = size_t(SETS) * WAYS;
    static size_t setOf(int32_t sector) { return size_t(sector) & (size_t(SETS) - 1); }
    uint8_t* bytesOf(size_t set, int way) const { return bytes_.get() + (size_t(way) * SETS + set) * SECTOR_SIZE; }
    void allocate();

    std::unique_ptr<int32_t[]> tags_;   // sector per slot, -1: empty
    // Way by way, so that a FAT smaller than the memo fills a part of it that
    // is as small: pages are touched only as sectors land in them.
    std::unique_ptr<uint8_t[]> bytes_;
    std::unique_ptr<bool[]> lastWay_;   // per set: whether way 1 was used last
};

}  // namespace salvor
