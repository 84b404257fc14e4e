#include "scan/PathResolution.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/NumberText.h"
#include "base/Text.h"
#include "fat/DirEntry.h"
#include "fat/DirectoryPlausibility.h"
#include "fat/ExactNames.h"
#include "fat/LongNameAccumulator.h"
#include "scan/Chains.h"
#include "scan/ClusterScan.h"
#include "scan/EngineContext.h"
#include "scan/ParentWalks.h"

namespace salvor {

namespace {

constexpr size_t MAX_SHORT_PATH = 128;
constexpr int MAX_LEVELS = 128;
// Without a FAT a parent is followed through at most this many contiguous clusters.
constexpr int32_t NO_FAT_PARENT_CLUSTERS = 20;
constexpr int32_t NO_PARENT = -1;


/// What the search of one parent directory found for one child.
struct Component {
    bool resolved = false;
    std::string shortText;
    std::string longText;
    int32_t parent = NO_PARENT;
    std::string exactText;  // only when exact names are wanted
};

class ParentSearch {
public:
    ParentSearch(EngineContext& ctx, PathCache& cache, bool exactNames)
        : ctx_(ctx), exactNames_(exactNames), layout_(ctx.layout.computed), options_(ctx.layout.options), cache_(cache),
          chunkBytes_(chunkSize(ctx.layout.computed)), bound_(plausibilityBound(ctx.layout)),
          chunk_(cache.chunkBuffer()) {}

    /// Searches directory p for the entry whose first cluster is child. With
    /// mayName false (the path is full) no entry can name it, but p is read all
    /// the same.
    Component search(int32_t p, int32_t child, bool atRoot, bool mayName);

private:
    enum class Step { goOn, found, unresolved, ended };
    /// Reads the walk's next chunk, or ends its cluster, adding what it meets.
    void readOn(ParentWalk& walk, int32_t p);
    void readChunk(ParentWalk& walk, int32_t p, int32_t directoryBytes);
    /// Follows the chain from the cluster the walk left, as the step there asks.
    void followChain(ParentWalk& walk, int32_t next);
    /// False when the chunk lies past the partition or too far on under NOFAT; readFailed tells a failed read.
    bool readParentChunk(int32_t p, int32_t d, int32_t chunkIndex, bool& readFailed);
    bool chunkLooksLikeDirectory();
    WalkStep parentLink(int32_t d);
    /// What one step means for the search of child.
    Step replay(const WalkStep& step, int32_t child, bool atRoot, bool mayName, int32_t p, Component& result);
    Step matchEntry(const WalkStep& step, int32_t p, int32_t child, Component& result);

    EngineContext& ctx_;
    bool exactNames_;
    const ComputedLayout& layout_;
    const SearchOptions& options_;
    PathCache& cache_;
    int32_t chunkBytes_;
    int32_t bound_;
    std::vector<uint8_t>& chunk_;
};

Component ParentSearch::search(int32_t p, int32_t child, bool atRoot, bool mayName) {
    Component result;
    if (chunkBytes_ < SECTOR_SIZE) return result;
    ParentWalk alone;  // for a parent read every time
    alone.cluster = p;
    ParentWalk* kept = cache_.walks().walkFor(p);
    ParentWalk& walk = kept != nullptr ? *kept : alone;
    const size_t stepsBefore = walk.steps.size();
    Step outcome = Step::goOn;
    for (size_t i = 0; outcome == Step::goOn; ++i) {
        while (i == walk.steps.size()) readOn(walk, p);
        if (walk.steps[i].kind == WalkStep::Kind::next) {
            // Asked again on a replay too: the FAT sector asked for last decides later look-ups.
            const int32_t next = nextCluster(ctx_, walk.steps[i].cluster);
            if (i + 1 == walk.steps.size()) followChain(walk, next);
            continue;
        }
        outcome = replay(walk.steps[i], child, atRoot, mayName, p, result);
    }
    if (kept != nullptr) cache_.walks().searched(walk, stepsBefore);
    if (outcome == Step::unresolved) return Component{};
    if (outcome == Step::ended) result.resolved = !result.shortText.empty();
    if (outcome == Step::found) result.resolved = true;
    return result;
}

void ParentSearch::readOn(ParentWalk& walk, int32_t p) {
    const int32_t d = walk.cluster;
    const int32_t directoryBytes = d == 1 ? int32_t(layout_.rootEntries) * SLOT_SIZE : layout_.bytesPerCluster;
    if (walk.offset == 0) {
        walk.slotsSeen += std::max(1, directoryBytes / SLOT_SIZE);
        if (walk.slotsSeen > MAX_DIRECTORY_SLOTS) {
            walk.steps.push_back(WalkStep::of(WalkStep::Kind::failed));
            return;
        }
    }
    if (walk.offset < directoryBytes) {
        readChunk(walk, p, directoryBytes);
        return;
    }
    if (d == 1) walk.steps.push_back(WalkStep::of(WalkStep::Kind::rootEnd));
    walk.steps.push_back(WalkStep::of(WalkStep::Kind::next, d));
}

void ParentSearch::readChunk(ParentWalk& walk, int32_t p, int32_t directoryBytes) {
    const int32_t d = walk.cluster;
    const int32_t first = walk.offset;
    bool readFailed = false;
    const bool good = readParentChunk(p, d, first / chunkBytes_ + 1, readFailed);
    if (readFailed) walk.keep = false;
    if (!good) {
        walk.steps.push_back(WalkStep::of(WalkStep::Kind::failed));
        return;
    }
    // The head of another directory ends the parent's chain, as its end would.
    if (first == 0 && walk.continuation && isDirectoryHeadOf(chunk_.data(), d)) {
        walk.steps.push_back(WalkStep::of(WalkStep::Kind::ended));
        return;
    }
    if (!chunkLooksLikeDirectory()) {
        walk.steps.push_back(WalkStep::of(WalkStep::Kind::failed));
        return;
    }
    if (first == 0 && d == p) walk.steps.push_back(parentLink(d));
    const int32_t end = std::min(first + chunkBytes_, directoryBytes);
    for (int32_t o = first; o < end; o += SLOT_SIZE) {
        auto slot = std::span<const uint8_t, SLOT_SIZE>(chunk_.data() + (o - first), SLOT_SIZE);
        if ((slot[SLOT_ATTR] & ATTR_LONG_NAME) == ATTR_LONG_NAME) {
            walk.longName.feed(slot);
            continue;
        }
        // A directory's own "." and ".." name no child, and neither does a "."
        // that names another cluster than its own (NOSTRICT, ADJUSTCLUSTERS): such
        // a cluster heads no directory, so the walk goes on through it.
        const bool dotEntry = slotNameIs(slot.data(), DOT_NAME) || slotNameIs(slot.data(), DOT_DOT_NAME);
        // No child has cluster 0, so a never-used slot is kept only where an
        // adjusted cluster 0 could still name one.
        const bool namesNoChild = !options_.adjustClustersOn && slotFirstCluster(slot.data()) == 0;
        if (slot[0] == DELETED_MARK || dotEntry || namesNoChild) {
            walk.longName.clear();
            continue;
        }
        WalkStep entry = WalkStep::of(WalkStep::Kind::entry);
        std::copy(slot.begin(), slot.end(), entry.slot.begin());
        entry.takenName = walk.longName.take(slot, ctx_.codePages, &entry.takenUnits);
        walk.steps.push_back(std::move(entry));
    }
    walk.offset = end;
}

void ParentSearch::followChain(ParentWalk& walk, int32_t next) {
    // A FAT sector that cannot be read ends the walk, and is asked again by every later search.
    if (next == FAT_SECTOR_UNREADABLE) walk.keep = false;
    if (next == END_OF_CHAIN || next <= 0) {
        walk.steps.push_back(WalkStep::of(WalkStep::Kind::ended));
        return;
    }
    walk.cluster = next;
    walk.offset = 0;
    walk.continuation = true;
}

bool ParentSearch::readParentChunk(int32_t p, int32_t d, int32_t chunkIndex, bool& readFailed) {
    if (d > layout_.lastCluster) return false;
    readFailed = !readClusterChunk(ctx_, d, chunkBytes_, chunkIndex, chunk_);
    return !readFailed && !(options_.noFat() && d == p + NO_FAT_PARENT_CLUSTERS);
}

bool ParentSearch::chunkLooksLikeDirectory() {
    // A good chunk is rejected only when both its first and its last sector look wrong.
    std::span<const uint8_t> bytes(chunk_.data(), size_t(chunkBytes_));
    if (looksLikeDirectory(bytes.first(SECTOR_SIZE), bound_)) return true;
    return looksLikeDirectory(bytes.last(SECTOR_SIZE), bound_);
}

/// The first slot of the chunk that is the directory entry name (".", ".."),
/// or -1.
int dotSlotIn(std::span<const uint8_t> chunk, const char (&name)[9]) {
    for (size_t o = 0; o + SLOT_SIZE <= chunk.size(); o += SLOT_SIZE) {
        const uint8_t* slot = chunk.data() + o;
        if (slotNameIs(slot, name) && (slot[SLOT_ATTR] & ATTR_LONG_NAME) != ATTR_LONG_NAME &&
            (slot[SLOT_ATTR] & ATTR_DIRECTORY) != 0) {
            return int(o / SLOT_SIZE);
        }
    }
    return -1;
}

WalkStep ParentSearch::parentLink(int32_t d) {
    WalkStep link = WalkStep::of(WalkStep::Kind::parentLink);
    int dot = 0, dotDot = 1;
    if (!slotNameIs(chunk_.data() + SLOT_SIZE, DOT_DOT_NAME)) {
        // Some tools write other entries before the dot entries: the scan
        // cannot take such a directory for one, but its ".." still leads up.
        const std::span<const uint8_t> chunk(chunk_.data(), size_t(chunkBytes_));
        dotDot = dotSlotIn(chunk, DOT_DOT_NAME);
        if (dotDot < 0) return link;
        dot = dotSlotIn(chunk, DOT_NAME);
    }
    auto slot = [&](int index) {
        return DirEntry::decode(std::span<const uint8_t, SLOT_SIZE>(chunk_.data() + index * SLOT_SIZE, SLOT_SIZE));
    };
    link.linked = true;
    link.cluster = firstCluster(slot(dotDot));
    // This directory's own "." shows whether its numbers are of the older layout.
    if (options_.adjustClustersOn && dot >= 0 && adjustCluster(ctx_.layout, firstCluster(slot(dot))) == d &&
        link.cluster != 0) {
        link.cluster = adjustCluster(ctx_.layout, link.cluster);
    }
    return link;
}

ParentSearch::Step ParentSearch::replay(const WalkStep& step, int32_t child, bool atRoot, bool mayName, int32_t p,
                                        Component& result) {
    switch (step.kind) {
    case WalkStep::Kind::parentLink:
        result.parent = step.linked ? step.cluster : NO_PARENT;
        return step.linked || atRoot ? Step::goOn : Step::unresolved;
    case WalkStep::Kind::entry: return mayName ? matchEntry(step, p, child, result) : Step::goOn;
    case WalkStep::Kind::rootEnd: return result.shortText.empty() ? Step::unresolved : Step::goOn;
    case WalkStep::Kind::next: return Step::goOn;
    case WalkStep::Kind::failed: return Step::unresolved;
    case WalkStep::Kind::ended: return Step::ended;
    }
    return Step::unresolved;
}

ParentSearch::Step ParentSearch::matchEntry(const WalkStep& step, int32_t p, int32_t child, Component& result) {
    const uint8_t* slot = step.slot.data();
    const int32_t cluster = slotFirstCluster(slot);
    const bool directMatch = cluster == child;
    const bool adjustedMatch = options_.adjustClustersOn ? adjustCluster(ctx_.layout, cluster) == child : directMatch;
    if (!directMatch && !adjustedMatch) return Step::goOn;
    DirEntry entry = DirEntry::decode(std::span<const uint8_t, SLOT_SIZE>(slot, SLOT_SIZE));
    std::string_view name11(reinterpret_cast<const char*>(slot), 11);
    if (isPrintable(name11)) {
        result.shortText = shortPathName(entry) + "\\";
        std::string longForm = LongNameAccumulator::pathForm(step.takenName);
        if (step.takenName.empty()) {
            result.longText = result.shortText;
        } else if (!longForm.empty() && isPrintable(longForm)) {
            result.longText = longForm + "\\";
        } else {
            result.longText.clear();
        }
        if (exactNames_) result.exactText = exactNameUtf8(entry, step.takenUnits, ctx_.codePages) + "\\";
        cache_.store(p, result.parent, child, result.shortText, result.longText, result.exactText);
    }
    // A direct match alone goes on looking: under ADJUSTCLUSTERS a later entry
    // that matches after adjustment takes precedence.
    return adjustedMatch ? Step::found : Step::goOn;
}

std::string unresolvedComponent(int32_t child) {
    std::string text(1, '?');
    text += formatNumberZero(child, 6);
    text += '\\';
    return text;
}

}  // namespace

const PathCache::Slot* PathCache::find(int32_t directory, int32_t child) const {
    for (const Slot& slot : slots_) {
        if (slot.directory == directory && slot.child == child) return &slot;
    }
    return nullptr;
}

void PathCache::store(int32_t directory, int32_t parent, int32_t child, std::string_view shortComponent,
                      std::string_view longComponent, std::string_view exactComponent) {
    position_ = position_ >= SLOTS ? 1 : position_ + 1;
    Slot& slot = slots_[size_t(position_ - 1)];
    slot.directory = directory;
    slot.child = child;
    slot.parent = parent;
    slot.shortComponent = shortComponent;
    slot.longComponent = longComponent;
    slot.exactComponent = exactComponent;
}

void PathCache::know(int32_t directory, const ResolvedPath& path) { known_[directory] = path; }

const ResolvedPath* PathCache::known(int32_t directory) const {
    auto found = known_.find(directory);
    return found != known_.end() ? &found->second : nullptr;
}

bool climbPath(EngineContext& ctx, PathCache& cache, int32_t firstCluster, int32_t dotDotCluster, bool adjusted,
               ResolvedPath& resolved, bool exactNames) {
    int32_t p = dotDotCluster;
    if (p != 0 && adjusted) p = adjustCluster(ctx.layout, p);
    int32_t child = firstCluster;
    std::string shortPath, longPath, exactPath;
    bool fullPath = true;
    ParentSearch parentSearch(ctx, cache, exactNames);
    for (int level = 1;; ++level) {
        bool atRoot = false;
        if (p == 0) {
            p = ctx.layout.rootCluster();
            atRoot = true;
        }
        // A directory known by the entry that names it needs no way up of its own.
        const ResolvedPath* known = atRoot ? nullptr : cache.known(p);
        Component component;
        // A ".." cycle through unprintable names adds nothing to the path, so
        // the levels are bounded too.
        if (level <= MAX_LEVELS) {
            const bool mayName = shortPath.size() < MAX_SHORT_PATH;
            const PathCache::Slot* hit = mayName ? cache.find(p, child) : nullptr;
            if (hit != nullptr) {
                component = {true, hit->shortComponent, hit->longComponent, hit->parent, hit->exactComponent};
            } else {
                component = parentSearch.search(p, child, atRoot || known != nullptr, mayName);
            }
        }
        if (!component.resolved) {
            component.shortText = component.longText = component.exactText = unresolvedComponent(child);
        }
        if (!component.shortText.empty() && component.shortText[0] == '?') fullPath = false;
        shortPath.insert(0, component.shortText);
        longPath.insert(0, component.longText);
        if (exactNames) exactPath.insert(0, component.exactText);
        if (known != nullptr && fullPath) {
            shortPath.insert(0, known->shortLine);
            longPath.insert(0, known->longLine);
            exactPath.insert(0, known->exactLongPath);
            break;
        }
        if (component.parent < 0 || !fullPath || atRoot) break;
        child = p;
        p = component.parent;
    }
    resolved = {blankControls(shortPath), blankControls(longPath), std::move(exactPath)};
    return fullPath;
}

bool resolvePath(EngineContext& ctx, PathCache& cache, int32_t firstCluster, int32_t dotDotCluster, bool adjusted,
                 ResolvedPath* resolved) {
    ResolvedPath path;
    const bool fullPath = climbPath(ctx, cache, firstCluster, dotDotCluster, adjusted, path, resolved != nullptr);
    ctx.out.printAndLog(path.shortLine + CRLF);
    ctx.out.printAndLog(path.longLine + CRLF);
    if (resolved) *resolved = std::move(path);
    return fullPath;
}

}  // namespace salvor
