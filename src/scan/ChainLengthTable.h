#pragma once
// The length of the chain from every entry of a FAT held whole, worked out in
// two passes over the FAT. A walk along one chain waits for each entry before
// it knows where the next lies; the first pass goes from the last entry to the
// first, where each link to a later entry finds that entry's length known and
// the look-ups do not wait for one another. The second pass follows the links
// to earlier entries (and the loops), settling each entry once.

#include <cstdint>
#include <functional>
#include <vector>

#include "partition/PartitionLayout.h"

namespace salvor {

class ChainLengthTable {
public:
    /// Chains of up to this many clusters are held as their length.
    static constexpr uint16_t MAX_LENGTH = 0xFFFA;
    /// Longer than MAX_LENGTH, or left to the walk: its next MAX_LENGTH
    /// look-ups all give clusters.
    static constexpr uint16_t LONG = 0xFFFB;
    /// The entry itself is free.
    static constexpr uint16_t ZERO = 0xFFFC;
    /// The chain reaches a free entry after its start, an invalid or
    /// unreadable entry value, or a loop.
    static constexpr uint16_t INVALID = 0xFFFD;
    /// At most 32 MiB of table.
    static constexpr int64_t MOST_ENTRIES = int64_t(16) << 20;

    enum class State { unbuilt, built, refused };

    /// The bytes of one sector of the FAT (absolute sector number); null
    /// when it cannot be had. Valid until the next call.
    using SectorBytes = std::function<const uint8_t*(int32_t sector)>;

    /// Entries 0 … capacityIndex of the layout's FAT; false, with nothing
    /// held, when a sector cannot be had or the memory not taken.
    bool build(const ComputedLayout& layout, const SectorBytes& sectorAt);

    State state() const { return state_; }
    void refuse();
    bool covers(int32_t cluster) const { return cluster >= 0 && size_t(cluster) < lengths_.size(); }
    uint16_t at(int32_t cluster) const { return lengths_[size_t(cluster)]; }
    static bool isLength(uint16_t value) { return value >= 1 && value <= MAX_LENGTH; }

private:
    State state_ = State::unbuilt;
    std::vector<uint16_t> lengths_;
};

}  // namespace salvor
