#include "scan/ParentWalks.h"

namespace salvor {

namespace {

/// What a step holds, its names' storage included (counted whole, short or not).
size_t bytesOf(const WalkStep& step) {
    return sizeof(WalkStep) + step.takenName.capacity() + step.takenUnits.capacity() * sizeof(char16_t);
}

}  // namespace

ParentWalk* ParentWalks::walkFor(int32_t parent) {
    if (parent < 0) return nullptr;  // no cluster: its search fails at once
    if (bytes_ > maxBytes_ || walks_.size() >= MAX_WALKS || maxBytes_ == 0) {
        index_ = {};
        walks_.clear();
        bytes_ = 0;
    }
    if (const uint32_t* at = index_.find(parent)) {
        ParentWalk& walk = walks_[*at];
        return walk.keep ? &walk : nullptr;
    }
    index_.set(parent, uint32_t(walks_.size()));
    walks_.emplace_back().cluster = parent;
    return &walks_.back();
}

void ParentWalks::searched(ParentWalk& walk, size_t stepsBefore) {
    if (!walk.keep) {
        bytes_ -= walk.bytes;
        walk.bytes = 0;
        walk.steps = {};
        return;
    }
    size_t added = 0;
    for (size_t i = stepsBefore; i < walk.steps.size(); ++i) added += bytesOf(walk.steps[i]);
    walk.bytes += added;
    bytes_ += added;
}

}  // namespace salvor
