#include "engine/PathResolution.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/NumberText.h"
#include "base/Text.h"
#include "engine/Chains.h"
#include "engine/ClusterScan.h"
#include "engine/DirEntry.h"
#include "engine/EngineContext.h"
#include "engine/ExactNames.h"
#include "engine/LongNameAccumulator.h"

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
    enum class Step { goOn, found, unresolved };
    /// False when the chunk lies past the partition, cannot be read or lies too far on under NOFAT.
    bool readParentChunk(int32_t p, int32_t d, int32_t chunkIndex);
    bool chunkLooksLikeDirectory();
    /// The walk's end: resolved when a direct match was found on the way.
    static Component endOfWalk(Component& result);
    bool readParentLink(int32_t d, bool atRoot, Component& result);
    Step matchSlot(std::span<const uint8_t, SLOT_SIZE> slot, int32_t p, int32_t child, bool mayName,
                   Component& result);

    EngineContext& ctx_;
    bool exactNames_;
    std::u16string units_;
    const ComputedLayout& layout_;
    const SearchOptions& options_;
    PathCache& cache_;
    int32_t chunkBytes_;
    int32_t bound_;
    LongNameAccumulator longName_;
    std::vector<uint8_t>& chunk_;
};

Component ParentSearch::search(int32_t p, int32_t child, bool atRoot, bool mayName) {
    Component result;
    if (chunkBytes_ < SECTOR_SIZE) return result;
    // Pieces of a long name may straddle two clusters of the parent, so the
    // accumulator starts empty only once per directory searched.
    longName_.clear();
    int64_t slotsSeen = 0;
    int32_t d = p;
    for (bool continuation = false;; continuation = true) {
        int32_t directoryBytes = d == 1 ? int32_t(layout_.rootEntries) * SLOT_SIZE : layout_.bytesPerCluster;
        slotsSeen += std::max(1, directoryBytes / SLOT_SIZE);
        if (slotsSeen > MAX_DIRECTORY_SLOTS) return Component{};
        for (int32_t o = 0; o < directoryBytes; o += SLOT_SIZE) {
            int32_t inChunk = o % chunkBytes_;
            if (inChunk == 0) {
                if (!readParentChunk(p, d, o / chunkBytes_ + 1)) return Component{};
                // The head of another directory ends the parent's chain, as its end would.
                if (o == 0 && continuation && isDirectoryHeadOf(chunk_.data(), d)) return endOfWalk(result);
                if (!chunkLooksLikeDirectory()) return Component{};
            }
            if (o == 0 && d == p && !readParentLink(d, atRoot, result)) return Component{};
            auto slot = std::span<const uint8_t, SLOT_SIZE>(chunk_.data() + inChunk, SLOT_SIZE);
            Step step = matchSlot(slot, p, child, mayName, result);
            if (step == Step::found) {
                result.resolved = true;
                return result;
            }
        }
        if (d == 1 && result.shortText.empty()) return Component{};
        d = nextCluster(ctx_, d);
        if (d == END_OF_CHAIN || d <= 0) return endOfWalk(result);
    }
}

Component ParentSearch::endOfWalk(Component& result) {
    result.resolved = !result.shortText.empty();
    return result;
}

bool ParentSearch::readParentChunk(int32_t p, int32_t d, int32_t chunkIndex) {
    bool bad = d > layout_.lastCluster || !readClusterChunk(ctx_, d, chunkBytes_, chunkIndex, chunk_);
    if (options_.noFat && d == p + NO_FAT_PARENT_CLUSTERS) bad = true;
    return !bad;
}

bool ParentSearch::chunkLooksLikeDirectory() {
    // A good chunk is rejected only when both its first and its last sector look wrong.
    std::span<const uint8_t> bytes(chunk_.data(), size_t(chunkBytes_));
    if (looksLikeDirectory(bytes.first(SECTOR_SIZE), bound_)) return true;
    return looksLikeDirectory(bytes.last(SECTOR_SIZE), bound_);
}

bool ParentSearch::readParentLink(int32_t d, bool atRoot, Component& result) {
    const uint8_t* second = chunk_.data() + SLOT_SIZE;
    if (!slotNameIs(second, DOT_DOT_NAME)) {
        result.parent = NO_PARENT;
        return atRoot;
    }
    auto slot = [&](int index) {
        return DirEntry::decode(std::span<const uint8_t, SLOT_SIZE>(chunk_.data() + index * SLOT_SIZE, SLOT_SIZE));
    };
    result.parent = firstCluster(slot(1));
    // This directory's own "." shows whether its numbers are of the older layout.
    if (options_.adjustClustersOn && adjustCluster(ctx_.layout, firstCluster(slot(0))) == d && result.parent != 0) {
        result.parent = adjustCluster(ctx_.layout, result.parent);
    }
    return true;
}

ParentSearch::Step ParentSearch::matchSlot(std::span<const uint8_t, SLOT_SIZE> slot, int32_t p, int32_t child,
                                          bool mayName, Component& result) {
    if ((slot[SLOT_ATTR] & ATTR_LONG_NAME) == ATTR_LONG_NAME) {
        longName_.feed(slot, ctx_.codePages);
        return Step::goOn;
    }
    // Every other slot takes the gathered pieces; only a match needs them.
    int32_t cluster = slotFirstCluster(slot.data());
    bool directMatch = cluster == child;
    bool adjustedMatch = options_.adjustClustersOn ? adjustCluster(ctx_.layout, cluster) == child : directMatch;
    // A directory's own "." and ".." name no child, and neither does a "."
    // that names another cluster than its own (NOSTRICT, ADJUSTCLUSTERS): such
    // a cluster heads no directory, so the walk goes on through it.
    bool dotEntry = slotNameIs(slot.data(), DOT_NAME) || slotNameIs(slot.data(), DOT_DOT_NAME);
    if (!(directMatch || adjustedMatch) || !mayName || slot[0] == DELETED_MARK || dotEntry) {
        longName_.clear();
        return Step::goOn;
    }
    std::string taken = longName_.take(slot, exactNames_ ? &units_ : nullptr);
    DirEntry entry = DirEntry::decode(slot);

    std::string_view name11(reinterpret_cast<const char*>(slot.data()), 11);
    if (isPrintable(name11)) {
        result.shortText = shortPathName(entry) + "\\";
        std::string longForm = LongNameAccumulator::pathForm(taken);
        if (taken.empty()) {
            result.longText = result.shortText;
        } else if (!longForm.empty() && isPrintable(longForm)) {
            result.longText = longForm + "\\";
        } else {
            result.longText.clear();
        }
        if (exactNames_) result.exactText = exactNameUtf8(entry, units_, ctx_.codePages) + "\\";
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

bool resolvePath(EngineContext& ctx, PathCache& cache, int32_t firstCluster, int32_t dotDotCluster, bool adjusted,
                 ResolvedPath* resolved) {
    int32_t p = dotDotCluster;
    if (p != 0 && adjusted) p = adjustCluster(ctx.layout, p);
    int32_t child = firstCluster;
    std::string shortPath, longPath, exactPath;
    bool fullPath = true;
    ParentSearch parentSearch(ctx, cache, resolved != nullptr);
    for (int level = 1;; ++level) {
        bool atRoot = false;
        if (p == 0) {
            p = ctx.layout.rootCluster();
            atRoot = true;
        }
        Component component;
        // A ".." cycle through unprintable names adds nothing to the path, so
        // the levels are bounded too.
        if (level <= MAX_LEVELS) {
            const bool mayName = shortPath.size() < MAX_SHORT_PATH;
            const PathCache::Slot* hit = mayName ? cache.find(p, child) : nullptr;
            if (hit != nullptr) {
                component = {true, hit->shortComponent, hit->longComponent, hit->parent, hit->exactComponent};
            } else {
                component = parentSearch.search(p, child, atRoot, mayName);
            }
        }
        if (!component.resolved) {
            component.shortText = component.longText = component.exactText = unresolvedComponent(child);
        }
        if (!component.shortText.empty() && component.shortText[0] == '?') fullPath = false;
        shortPath.insert(0, component.shortText);
        longPath.insert(0, component.longText);
        if (resolved) exactPath.insert(0, component.exactText);
        if (component.parent < 0 || !fullPath || atRoot) break;
        child = p;
        p = component.parent;
    }
    std::string shortLine = blankControls(shortPath);
    ctx.out.printAndLog(shortLine + CRLF);
    ctx.out.printAndLog(blankControls(longPath) + CRLF);
    if (resolved) *resolved = {std::move(shortLine), std::move(exactPath)};
    return fullPath;
}

}  // namespace salvor
