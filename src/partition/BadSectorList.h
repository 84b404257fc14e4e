#pragma once
// The sectors that failed to read during the run. A damaged disk can fail
// millions of reads, so the list is kept as runs of sectors and answers its
// two questions (is s listed, which listed sector near s came first) without
// walking every entry.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>

namespace salvor {

/// Sectors as runs: first sector → last sector, inclusive.
class SectorRuns {
public:
    void insert(int32_t sector);
    bool contains(int32_t sector) const;
    /// The smallest sector above the threshold, or nothing.
    std::optional<int32_t> firstAbove(int64_t threshold) const;
    bool operator==(const SectorRuns&) const = default;

private:
    std::map<int32_t, int32_t> runs_;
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
    size_t size() const { return count_; }
    void clear() { *this = BadSectorList(); }
    bool contains(int32_t sector) const { return listed_.contains(sector); }
    /// Of the listed sectors that lie above s or less than 16 below it, the one
    /// listed first; nothing when there is none.
    std::optional<int32_t> firstNear(int32_t sector) const;
    bool operator==(const BadSectorList&) const = default;

private:
    size_t count_ = 0;
    SectorRuns listed_;
    // The sectors that were larger than every sector listed before them. The
    // first listed sector above a threshold is always one of them, and the
    // smallest of them above it.
    SectorRuns records_;
    std::optional<int32_t> largest_;
};

}  // namespace salvor
