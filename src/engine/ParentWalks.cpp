#include "engine/ParentWalks.h"

namespace salvor {

ParentWalk* ParentWalks::walkFor(int32_t parent) {
    if (readOnly_.contains(parent)) return nullptr;
    if (steps_ > maxSteps_ || maxSteps_ == 0) {
        walks_.clear();
        readOnly_.clear();
        steps_ = 0;
    }
    auto [at, added] = walks_.try_emplace(parent);
    if (added) at->second.cluster = parent;
    return &at->second;
}

void ParentWalks::searched(int32_t parent, ParentWalk& walk, size_t stepsBefore) {
    if (walk.keep) {
        steps_ += walk.steps.size() - stepsBefore;
        return;
    }
    steps_ -= stepsBefore;
    walks_.erase(parent);
    readOnly_.insert(parent);
}

}  // namespace salvor
