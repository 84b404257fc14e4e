#include "partition/BadSectorList.h"

#include <algorithm>

namespace salvor {

namespace {

constexpr int32_t READ_AHEAD_REACH = 16;  // a sector this close above a bad one is read alone
// Merging the side list moves the whole list once per this many runs.
constexpr size_t SIDE_LIST_RUNS = 4096;

bool before(int32_t sector, const SectorRun& run) { return sector < run.first; }

/// The run of sorted runs that holds the sector, or end.
std::vector<SectorRun>::const_iterator runHolding(const std::vector<SectorRun>& runs, int32_t sector) {
    auto next = std::upper_bound(runs.begin(), runs.end(), sector, before);
    if (next == runs.begin() || std::prev(next)->last < sector) return runs.end();
    return std::prev(next);
}

// Grows by a quarter rather than doubling, so a long list keeps little room unused.
void makeRoomForOne(std::vector<SectorRun>& runs) {
    if (runs.size() == runs.capacity()) runs.reserve(runs.capacity() + runs.capacity() / 4 + 16);
}

/// Adds a sector to sorted runs, joining its neighbours.
void insertInto(std::vector<SectorRun>& runs, int32_t sector) {
    auto next = std::upper_bound(runs.begin(), runs.end(), sector, before);
    const bool joinsPrevious = next != runs.begin() && int64_t(std::prev(next)->last) + 1 == sector;
    const bool joinsNext = next != runs.end() && int64_t(next->first) == int64_t(sector) + 1;
    if (joinsPrevious && joinsNext) {
        std::prev(next)->last = next->last;
        runs.erase(next);
    } else if (joinsPrevious) {
        std::prev(next)->last = sector;
    } else if (joinsNext) {
        next->first = sector;
    } else {
        const ptrdiff_t at = next - runs.begin();
        makeRoomForOne(runs);
        runs.insert(runs.begin() + at, SectorRun{sector, sector});
    }
}

}  // namespace

void SectorRuns::insert(int32_t sector) {
    if (contains(sector)) return;
    if (runs_.empty() || sector > runs_.back().last) {
        if (!runs_.empty() && int64_t(runs_.back().last) + 1 == sector) {
            runs_.back().last = sector;
        } else {
            makeRoomForOne(runs_);
            runs_.push_back({sector, sector});
        }
        return;
    }
    insertBelowTop(sector);
}

void SectorRuns::insertBelowTop(int32_t sector) {
    // Next to a run of the main list and not between two of them: that run
    // grows in place.
    auto next = std::upper_bound(runs_.begin(), runs_.end(), sector, before);
    const bool joinsPrevious = next != runs_.begin() && int64_t(std::prev(next)->last) + 1 == sector;
    const bool joinsNext = int64_t(next->first) == int64_t(sector) + 1;  // next exists: sector is below the top
    if (joinsPrevious != joinsNext) {
        if (joinsPrevious) std::prev(next)->last = sector;
        else next->first = sector;
        return;
    }
    insertInto(sideList_, sector);
    if (sideList_.size() >= SIDE_LIST_RUNS) mergeSideList();
}

void SectorRuns::mergeSideList() {
    // From the back, in place: the main list grows by the side list's length
    // and no second copy of it is made.
    const size_t mainRuns = runs_.size(), sideRuns = sideList_.size();
    runs_.reserve(mainRuns + sideRuns + (mainRuns + sideRuns) / 8);
    runs_.resize(mainRuns + sideRuns);
    size_t i = mainRuns, j = sideRuns, k = mainRuns + sideRuns;
    while (j > 0) {
        if (i > 0 && runs_[i - 1].first > sideList_[j - 1].first) runs_[--k] = runs_[--i];
        else runs_[--k] = sideList_[--j];
    }
    size_t kept = 0;
    for (size_t r = 1; r < runs_.size(); ++r) {
        if (int64_t(runs_[kept].last) + 1 >= runs_[r].first) {
            runs_[kept].last = std::max(runs_[kept].last, runs_[r].last);
        } else {
            runs_[++kept] = runs_[r];
        }
    }
    runs_.resize(kept + 1);
    sideList_.clear();
}

bool SectorRuns::contains(int32_t sector) const {
    return runHolding(runs_, sector) != runs_.end() || runHolding(sideList_, sector) != sideList_.end();
}

std::vector<SectorRun> SectorRuns::runs() const {
    SectorRuns copy = *this;
    if (!copy.sideList_.empty()) copy.mergeSideList();
    return copy.runs_;
}

void AscendingRuns::append(int32_t sector) {
    if (!runs_.empty() && int64_t(runs_.back().last) + 1 == sector) {
        runs_.back().last = sector;
        return;
    }
    makeRoomForOne(runs_);
    runs_.push_back({sector, sector});
}

std::optional<int32_t> AscendingRuns::firstAbove(int64_t threshold) const {
    auto run = std::upper_bound(runs_.begin(), runs_.end(), threshold,
                                [](int64_t t, const SectorRun& r) { return t < r.last; });
    if (run == runs_.end()) return std::nullopt;
    return int32_t(std::max<int64_t>(run->first, threshold + 1));
}

void BadSectorList::push_back(int32_t sector) {
    ++count_;
    listed_.insert(sector);
    if (!largest_ || sector > *largest_) {
        records_.append(sector);
        largest_ = sector;
    }
}

void BadSectorList::clear() {
    count_ = 0;
    listed_ = SectorRuns();
    records_ = AscendingRuns();
    largest_.reset();
}

std::optional<int32_t> BadSectorList::firstNear(int32_t sector) const {
    return records_.firstAbove(int64_t(sector) - READ_AHEAD_REACH);
}

void BadSectorList::useMapfile(DiskId disk, const DdrescueMap* map) {
    mapfileDisk_ = disk;
    mapfile_ = map;
}

bool BadSectorList::markedByMapfile(DiskId disk, int32_t sector) const {
    return mapfile_ != nullptr && disk == mapfileDisk_ && mapfile_->sectorUnreadable(sector);
}

}  // namespace salvor
