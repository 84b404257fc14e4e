#include "scan/ChainLengthTable.h"

#include <new>

#include "scan/ChainEntries.h"

namespace salvor {

namespace {

constexpr uint16_t UNSET = 0;
constexpr uint16_t PENDING = 0xFFFE;  // on the path the second pass follows
// More than MAX_LENGTH: an entry that drops out of the path has at least that
// many links after it, so it is LONG whatever the path meets.
constexpr size_t PATH_ENTRIES = size_t(1) << 16;

using Table = ChainLengthTable;

/// The length from an entry whose link leads to an entry of length next.
uint16_t lengthBefore(uint16_t next) {
    if (next == Table::ZERO || next == Table::INVALID || next == PENDING) return Table::INVALID;
    if (next == Table::LONG || next == Table::MAX_LENGTH) return Table::LONG;
    return uint16_t(next + 1);
}

/// What an entry's own look-up settles; UNSET for a link to a cluster of 2 or more.
uint16_t ownLength(int32_t next) {
    if (next == END_OF_CHAIN) return 1;
    if (next == CLUSTER_FREE) return Table::ZERO;
    if (next < 0) return Table::INVALID;
    if (next == 1) return 2;  // cluster 1 ends at once
    return UNSET;
}

/// The look-up of a cluster of 2 or more, one sector asked for at a time.
class EntryReader {
public:
    EntryReader(const ComputedLayout& layout, const Table::SectorBytes& sectorAt)
        : layout_(layout), sectorAt_(sectorAt), shift_(entryShift(layout)) {}

    /// The sector's bytes, or null.
    const uint8_t* sector(int64_t index) {
        const auto s = int32_t(layout_.fatStart + index);
        if (bytes_ == nullptr || s != sector_) {
            bytes_ = sectorAt_(s);
            sector_ = s;
        }
        return bytes_;
    }
    /// False when the cluster's sector cannot be had.
    bool next(int32_t cluster, int32_t& next) {
        const uint8_t* bytes = sector(cluster >> shift_);
        if (bytes == nullptr) return false;
        next = classifyEntry(layout_, entryAt(layout_, bytes, cluster & ((1 << shift_) - 1)));
        return true;
    }

private:
    const ComputedLayout& layout_;
    const Table::SectorBytes& sectorAt_;
    const int32_t shift_;
    const uint8_t* bytes_ = nullptr;
    int32_t sector_ = 0;
};

/// From the last entry to the first: every entry that ends its chain itself,
/// or links to a later entry already settled.
bool settleForwardLinks(const ComputedLayout& layout, EntryReader& reader, std::vector<uint16_t>& lengths) {
    const int32_t perSector = entriesPerFatSector(layout);
    for (int64_t k = int64_t(layout.fatSizeSectors) - 1; k >= 0; --k) {
        const uint8_t* bytes = reader.sector(k);
        if (bytes == nullptr) return false;
        for (int32_t i = perSector - 1; i >= 0; --i) {
            const int64_t c = k * perSector + i;
            if (c < 2) break;
            const int32_t next = classifyEntry(layout, entryAt(layout, bytes, i));
            uint16_t length = ownLength(next);
            if (length == UNSET && next > c && lengths[size_t(next)] != UNSET) length = lengthBefore(lengths[size_t(next)]);
            lengths[size_t(c)] = length;
        }
    }
    return true;
}

/// Each entry left: its chain followed to an entry settled (or back onto the
/// path, a loop), and every entry on the way settled from there.
bool settleTheRest(EntryReader& reader, std::vector<uint16_t>& lengths) {
    std::vector<int32_t> path(PATH_ENTRIES);
    const auto entries = int64_t(lengths.size());
    for (int64_t start = 2; start < entries; ++start) {
        if (lengths[size_t(start)] != UNSET) continue;
        // path holds entries bottom … top - 1, each at its place modulo its size.
        size_t bottom = 0, top = 0;
        auto c = int32_t(start);
        while (lengths[size_t(c)] == UNSET) {
            lengths[size_t(c)] = PENDING;
            if (top - bottom == PATH_ENTRIES) lengths[size_t(path[bottom++ % PATH_ENTRIES])] = Table::LONG;
            path[top++ % PATH_ENTRIES] = c;
            // Left unset only for a link to a cluster of 2 or more within the FAT.
            if (!reader.next(c, c)) return false;
        }
        uint16_t length = lengths[size_t(c)];
        while (top > bottom) {
            length = lengthBefore(length);
            lengths[size_t(path[--top % PATH_ENTRIES])] = length;
        }
    }
    return true;
}

}  // namespace

bool ChainLengthTable::build(const ComputedLayout& layout, const SectorBytes& sectorAt) {
    refuse();
    const int64_t entries = capacityIndex(layout) + 1;
    if (entries < 2 || entries > MOST_ENTRIES) return false;
    try {
        lengths_.assign(size_t(entries), UNSET);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The walk asks no entry for these: cluster 0 is no cluster, cluster 1 one piece.
    lengths_[0] = INVALID;
    lengths_[1] = 1;
    EntryReader reader(layout, sectorAt);
    if (!settleForwardLinks(layout, reader, lengths_) || !settleTheRest(reader, lengths_)) {
        refuse();
        return false;
    }
    state_ = State::built;
    return true;
}

void ChainLengthTable::refuse() {
    state_ = State::refused;
    std::vector<uint16_t>().swap(lengths_);
}

}  // namespace salvor
