/*
 * Keeps sectors in a two-way table: the low bits of the number choose the set, the tag confirms
 * the sector. Hits and stores both update lastWay_, which decides what the next new sector
 * replaces. Nothing is allocated until the first keep.
 */
#include "scan/FatSectorMemo.h"

#include <algorithm>

namespace salvor {

const uint8_t* FatSectorMemo::find(int32_t sector) {
    // Empty slots carry the tag -1, so a negative number must not reach the comparison.
    if (!tags_ || sector < 0) return nullptr;
    const size_t set = setOf(sector);
    for (int way = 0; way < WAYS; ++way) {
        const size_t slot = set * WAYS + size_t(way);
        if (tags_[slot] != sector) continue;
        lastWay_[set] = way == 1;
        return bytesOf(set, way);
    }
    return nullptr;
}

const uint8_t* FatSectorMemo::keep(int32_t sector, std::span<const uint8_t, SECTOR_SIZE> bytes) {
    if (sector < 0) return nullptr;
    if (!tags_) allocate();
    const size_t set = setOf(sector);
    int way = lastWay_[set] ? 0 : 1;  // the way not used last gives way
    // A sector already present is overwritten in place, so it never occupies both ways.
    for (int w = 0; w < WAYS; ++w) {
        if (tags_[set * WAYS + size_t(w)] == sector) way = w;
    }
    const size_t slot = set * WAYS + size_t(way);
    tags_[slot] = sector;
    lastWay_[set] = way == 1;
    uint8_t* kept = bytesOf(set, way);
    copySector(kept, bytes.data());
    return kept;
}

void FatSectorMemo::allocate() {
    tags_ = std::make_unique<int32_t[]>(SLOTS);
    std::fill_n(tags_.get(), SLOTS, -1);
    // Left uninitialised on purpose: a slot's bytes are read only after its tag is set.
    bytes_.reset(new uint8_t[SLOTS * SECTOR_SIZE]);
    lastWay_ = std::make_unique<bool[]>(size_t(SETS));
}

}  // namespace salvor
