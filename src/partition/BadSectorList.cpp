#include "partition/BadSectorList.h"

namespace salvor {

namespace {
constexpr int32_t READ_AHEAD_REACH = 16;  // a sector this close above a bad one is read alone
}

void SectorRuns::insert(int32_t sector) {
    if (contains(sector)) return;
    auto next = runs_.upper_bound(sector);
    bool joinsNext = next != runs_.end() && int64_t(next->first) == int64_t(sector) + 1;
    if (next != runs_.begin()) {
        auto previous = std::prev(next);
        if (int64_t(previous->second) + 1 == sector) {
            previous->second = joinsNext ? next->second : sector;
            if (joinsNext) runs_.erase(next);
            return;
        }
    }
    int32_t last = sector;
    if (joinsNext) {
        last = next->second;
        runs_.erase(next);
    }
    runs_.emplace(sector, last);
}

bool SectorRuns::contains(int32_t sector) const {
    auto next = runs_.upper_bound(sector);
    if (next == runs_.begin()) return false;
    return std::prev(next)->second >= sector;
}

std::optional<int32_t> SectorRuns::firstAbove(int64_t threshold) const {
    if (threshold >= INT32_MAX) return std::nullopt;
    if (threshold < INT32_MIN) threshold = int64_t(INT32_MIN) - 1;
    auto next = threshold < INT32_MIN ? runs_.begin() : runs_.upper_bound(int32_t(threshold));
    if (next != runs_.begin()) {
        auto previous = std::prev(next);
        if (previous->second > threshold) return int32_t(threshold + 1);
    }
    if (next == runs_.end()) return std::nullopt;
    return next->first;
}

void BadSectorList::push_back(int32_t sector) {
    ++count_;
    listed_.insert(sector);
    if (!largest_ || sector > *largest_) {
        records_.insert(sector);
        largest_ = sector;
    }
}

std::optional<int32_t> BadSectorList::firstNear(int32_t sector) const {
    return records_.firstAbove(int64_t(sector) - READ_AHEAD_REACH);
}

}  // namespace salvor
