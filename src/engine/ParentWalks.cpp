/*
 * Keeps one reusable walk per parent cluster within a budget of walks and stored steps; a caller
 * takes one from walkFor and reports its growth through searched.
 */
#include "engine/ParentWalks.h"

namespace salvor {

ParentWalk* ParentWalks::walkFor(int32_t parent) {
    if (parent < 0) return nullptr;  // no cluster: its search fails at once
    if (steps_ > maxSteps_ || walks_.size() >= MAX_WALKS || maxSteps_ == 0) {
        index_ = {};
        walks_.clear();
        steps_ = 0;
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
    if (walk.keep) {
        steps_ += walk.steps.size() - stepsBefore;
        return;
    }
    // Earlier calls counted stepsBefore, so it leaves the budget together with the steps.
    steps_ -= stepsBefore;
    walk.steps = {};
}

}  // namespace salvor
