#pragma once
// The way through a parent directory, as the searches for its children went
// it: siblings are searched for in one parent again and again, and each
// search would read and decode the same clusters up to its child. A search
// for the next child replays the way and reads only past its end.
//
// Only good reads are kept. A walk that meets a failed read is not kept, and
// its parent is searched by reading every time from then on, so that each
// failed read is asked again (and counted) as it would be without the walks.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/OffsetIndex.h"
#include "fat/LongNameAccumulator.h"

namespace salvor {

/// One thing met on the way through a parent directory, in order.
struct WalkStep {
    enum class Kind : uint8_t {
        parentLink,  // the first cluster's ".." (linked false: there is none)
        entry,       // a slot that can name a child
        rootEnd,     // the end of the FAT16 root area
        next,        // the end of cluster `cluster`: the chain is followed from there
        failed,      // the walk cannot name a child: nothing is resolved
        ended,       // the directory ends here
    };
    Kind kind = Kind::failed;
    bool linked = false;
    int32_t cluster = 0;  // parentLink: the parent; next: the cluster left
    std::array<uint8_t, 32> slot{};
    std::string takenName;          // the long name gathered before the slot, as taken
    std::u16string takenUnits;      // its own UTF-16 units

    static WalkStep of(Kind kind, int32_t cluster = 0) {
        WalkStep step;
        step.kind = kind;
        step.cluster = cluster;
        return step;
    }
};

/// Where the reading of a walk goes on.
struct ParentWalk {
    std::vector<WalkStep> steps;
    int32_t cluster = 0;       // the cluster being read
    int32_t offset = 0;        // of its next chunk
    bool continuation = false; // not the parent's first cluster
    int64_t slotsSeen = 0;
    // Pieces of a long name may straddle two chunks or clusters of the parent.
    LongNameAccumulator longName;
    bool keep = true;          // false once a read failed on the way
    size_t bytes = 0;          // what its steps hold, as counted after each search
};

/// The walks of one scan, bounded in memory: past maxBytes in their steps, or
/// MAX_WALKS walks, all are let go. (One search may pass the bound while it
/// goes through a parent: by the size of one directory at most.)
class ParentWalks {
public:
    static constexpr size_t MAX_BYTES = size_t(4) << 20;
    // Walks that end at once still cost their record: a damaged disk may have many.
    static constexpr size_t MAX_WALKS = size_t(1) << 14;

    /// maxBytes 0: nothing is kept, every search reads its parent.
    explicit ParentWalks(size_t maxBytes = MAX_BYTES) : maxBytes_(maxBytes) {}

    /// The kept walk through parent, begun if there is none yet; null when
    /// the parent is searched by reading only.
    ParentWalk* walkFor(int32_t parent);
    /// After a search: a walk that may not be kept is emptied, and its parent
    /// read from then on; the new steps of a kept one are counted.
    void searched(ParentWalk& walk, size_t stepsBefore);

private:
    // A flat index: a scan asks for a walk with every path it resolves.
    OffsetIndex<uint32_t> index_;  // parent to its place in walks_
    std::vector<ParentWalk> walks_;  // one that may not be kept stays, emptied, with keep false
    size_t maxBytes_;
    size_t bytes_ = 0;
};

}  // namespace salvor
