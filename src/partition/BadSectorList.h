#pragma once
// The sectors that failed to read during the run. A damaged disk can fail
// millions of reads, so the list is kept as runs of sectors in flat vectors
// (at most 16 bytes a run) and answers its two questions (is s listed, which
// listed sector near s came first) without walking every entry. Sectors that
// the disk's mapfile marks unreadable cost nothing: the mapfile answers for
// them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "disk/DiskId.h"
#include "platform/DdrescueMap.h"

namespace salvor {

/// first … last, inclusive.
struct SectorRun {
    int32_t first;
    int32_t last;
    bool operator==(const SectorRun&) const = default;
};

/// A set of sectors as sorted runs. A sector above every run extends or
/// follows the last one; one below goes into a short side list that is
/// merged in when it grows long, so a scan that meets damage in any order
/// never moves the whole list for one sector.
class SectorRuns {
public:
    void insert(int32_t sector);
    bool contains(int32_t sector) const;
    /// The runs in order, the side list merged in.
    std::vector<SectorRun> runs() const;
    bool operator==(const SectorRuns& other) const { return runs() == other.runs(); }

private:
    void insertBelowTop(int32_t sector);
    void mergeSideList();

    std::vector<SectorRun> runs_;      // sorted, apart
    std::vector<SectorRun> sideList_;  // sorted, apart, all below runs_.back()
};

/// Sectors that only ever arrive above all before them, as runs.
class AscendingRuns {
public:
    /// sector must lie above every sector appended before.
    void append(int32_t sector);
    /// The smallest sector above the threshold, or nothing.
    std::optional<int32_t> firstAbove(int64_t threshold) const;
    bool operator==(const AscendingRuns&) const = default;

private:
    std::vector<SectorRun> runs_;
};

class BadSectorList {
public:
    BadSectorList() = default;
    BadSectorList(std::initializer_list<int32_t> sectors) {
        for (int32_t s : sectors) push_back(s);
    }
    /// Lists a sector that failed; a sector may be listed more than once.
    void push_back(int32_t sector);
    bool empty() const { return count_ == 0; }
    /// Failures counted, listed or answered by the mapfile.
    size_t size() const { return count_; }
    /// Empties the list; the mapfile stays.
    void clear();
    bool contains(int32_t sector) const { return listed_.contains(sector); }
    /// Of the listed sectors that lie above s or less than 16 below it, the one
    /// listed first; nothing when there is none.
    std::optional<int32_t> firstNear(int32_t sector) const;

    /// The mapfile of the disk (null: none).
    void useMapfile(DiskId disk, const DdrescueMap* map);
    /// True when the mapfile marks the sector of that disk unreadable: it fails
    /// without a read, and is never listed.
    bool markedByMapfile(DiskId disk, int32_t sector) const;
    /// A mapfile answers for some sectors of the disk.
    bool usesMapfile() const { return mapfile_ != nullptr; }
    /// Counts a failure the mapfile answered for.
    void countMapfileFailure() { ++count_; }

    /// The listed sectors and the failure count; the mapfile is no part of it.
    bool operator==(const BadSectorList& other) const {
        return count_ == other.count_ && listed_ == other.listed_ && records_ == other.records_;
    }

private:
    size_t count_ = 0;
    SectorRuns listed_;
    // The sectors that were larger than every sector listed before them. The
    // first listed sector above a threshold is always one of them, and the
    // smallest of them above it.
    AscendingRuns records_;
    std::optional<int32_t> largest_;
    DiskId mapfileDisk_;
    const DdrescueMap* mapfile_ = nullptr;
};

}  // namespace salvor
