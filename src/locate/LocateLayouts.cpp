#include "locate/LocateLayouts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <utility>

#include "fat/FatLimits.h"
#include "locate/LocateSectors.h"

namespace salvor {

namespace {

constexpr int64_t FAT16_ENTRIES_PER_SECTOR = 256, FAT32_ENTRIES_PER_SECTOR = 128;
constexpr int64_t SMALLEST_FAT32 = FAT16_MAX_FAT_SECTORS + 1;
constexpr int64_t MAX_ROOT_SECTORS = 2047;  // 32752 entries: whole sectors in a 16-bit count
constexpr int64_t MAX_SECTORS_PER_CLUSTER = int64_t(1) << (CLUSTER_SHIFTS - 1);

// Bounds on the work, whatever the disk holds: a run of sectors that all read
// as the same FAT start gives many pairs, but only so many are looked at, and
// only so many FATs without a second copy.
constexpr int64_t VOTE_WORK_LIMIT = 200'000'000;
constexpr size_t ONE_COPY_STARTS = 1024;
constexpr size_t ONE_COPY_HEADS = 256;
constexpr size_t CANDIDATES_KEPT = 1000;

using Heads = std::vector<DirectoryHeadRecord>;

int64_t fatCapacity(int64_t fatSectors) {
    int64_t perSector = fatSectors > FAT16_MAX_FAT_SECTORS ? FAT32_ENTRIES_PER_SECTOR : FAT16_ENTRIES_PER_SECTOR;
    return fatSectors * perSector - 2;
}

/// Better first; the last keys only make the order the same on every run. A
/// layout explains a directory only where it puts it exactly, so the count of
/// fitting heads leads: misfits may be directories of a disk image stored in
/// the partition, or of an older file system under it.
bool ranksBefore(const LayoutCandidate& a, const LayoutCandidate& b) {
    if (a.certainty != b.certainty) return a.certainty < b.certainty;
    if (a.fittingHeads != b.fittingHeads) return a.fittingHeads > b.fittingHeads;
    if (a.oneFatCopy != b.oneFatCopy) return !a.oneFatCopy;
    int agreeA = a.equalFatSectors - a.differingFatSectors, agreeB = b.equalFatSectors - b.differingFatSectors;
    if (agreeA != agreeB) return agreeA > agreeB;
    if (a.misfitHeads != b.misfitHeads) return a.misfitHeads < b.misfitHeads;
    if (a.fatStart != b.fatStart) return a.fatStart < b.fatStart;
    return a.sectorsPerCluster < b.sectorsPerCluster;
}

/// The shifts whose votes equal the most, as bits.
uint8_t mostVoted(const std::array<int32_t, CLUSTER_SHIFTS>& votes) {
    int32_t most = *std::max_element(votes.begin(), votes.end());
    uint8_t shifts = 0;
    for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
        if (most > 0 && votes[size_t(shift)] == most) shifts = uint8_t(shifts | 1 << shift);
    }
    return shifts;
}

class LayoutFinder {
public:
    LayoutFinder(const LocateRecords& records, int64_t diskSectors)
        : starts_(records.fatStarts), heads_(records.heads), diskSectors_(diskSectors) {}

    LayoutCandidate measure(const LayoutPlacement& placement);

    std::vector<LayoutCandidate> run() {
        groups_ = groupFatStartsByHash(starts_);
        findPairs();
        settle();
        findOneCopyLayouts();
        settle();
        return std::move(found_);
    }

private:
    void findPairs();
    void pairUp(const std::vector<uint32_t>& group, size_t at, uint8_t width);
    std::optional<LayoutPlacement> fat32Pair(int64_t fatStart, int64_t fatSectors);
    std::optional<LayoutPlacement> fat16Pair(int64_t fatStart, int64_t fatSectors);
    void findOneCopyLayouts();
    std::optional<LayoutPlacement> oneCopy(int64_t fatStart, uint8_t width);
    int chooseShift(uint8_t shifts, int64_t fatSectors, int64_t dataStart) const {
        return chooseClusterShift(shifts, fatSectors, dataStart, diskSectors_);
    }
    void keep(const LayoutPlacement& placement);
    void settle();
    bool insideAFatArea(int64_t sector) const;
    size_t firstHeadAtOrAfter(int64_t sector) const;
    bool outOfWork() const { return work_ > VOTE_WORK_LIMIT; }

    const std::vector<FatStartRecord>& starts_;
    const Heads& heads_;
    int64_t diskSectors_;
    int64_t work_ = 0;
    std::vector<std::vector<uint32_t>> groups_;  // starts of one hash, in sector order; small groups first
    std::vector<LayoutCandidate> found_;
    std::vector<std::pair<int64_t, int64_t>> fatAreas_;  // both copies of each layout kept, first and end sector
    std::vector<int32_t> fat16Votes_;  // root sectors × cluster shift
    std::vector<size_t> touchedVotes_;
};

size_t LayoutFinder::firstHeadAtOrAfter(int64_t sector) const {
    auto before = [](const DirectoryHeadRecord& head, int64_t s) { return head.sector < s; };
    return size_t(std::lower_bound(heads_.begin(), heads_.end(), sector, before) - heads_.begin());
}

void LayoutFinder::findPairs() {
    for (const std::vector<uint32_t>& group : groups_) {
        for (size_t at = 0; at + 1 < group.size() && !outOfWork(); ++at) {
            pairUp(group, at, FAT_START_16);
            pairUp(group, at, FAT_START_32);
        }
    }
}

/// The nearest later copies at a distance the width allows (the FAT size
/// decides the width, as in a search).
void LayoutFinder::pairUp(const std::vector<uint32_t>& group, size_t at, uint8_t width) {
    const FatStartRecord& first = starts_[group[at]];
    if ((first.widths & width) == 0) return;
    const bool fat32 = width == FAT_START_32;
    // Four-byte entries at any distance: a small FAT32 has a FAT of at most
    // 256 sectors, which a search reads with root 0.
    const int64_t nearest = 1, farthest = fat32 ? diskSectors_ : FAT16_MAX_FAT_SECTORS;
    auto before = [&](uint32_t index, int64_t sector) { return starts_[index].sector < sector; };
    auto partner = std::lower_bound(group.begin() + ptrdiff_t(at) + 1, group.end(), first.sector + nearest, before);
    size_t taken = 0;
    for (; partner != group.end() && taken < PARTNERS_PER_WIDTH && !outOfWork(); ++partner) {
        const FatStartRecord& second = starts_[*partner];
        int64_t fatSectors = int64_t(second.sector) - first.sector;
        if (fatSectors > farthest || first.sector + 2 * fatSectors >= diskSectors_) break;
        if ((second.widths & width) == 0) continue;
        ++taken;
        std::optional<LayoutPlacement> placement = fat32 ? fat32Pair(first.sector, fatSectors) : fat16Pair(first.sector, fatSectors);
        if (placement) keep(*placement);
    }
}

// FAT32: the data begins right after the second copy; the heads only tell
// the cluster size.
std::optional<LayoutPlacement> LayoutFinder::fat32Pair(int64_t fatStart, int64_t fatSectors) {
    const int64_t dataStart = fatStart + 2 * fatSectors, capacity = fatCapacity(fatSectors);
    const int64_t end = std::min(diskSectors_, dataStart + capacity * MAX_SECTORS_PER_CLUSTER);
    std::array<int32_t, CLUSTER_SHIFTS> votes{};
    int32_t atClusterTwo = 0;  // cluster 2 fits every cluster size
    for (size_t i = firstHeadAtOrAfter(dataStart); i < heads_.size() && heads_[i].sector < end; ++i) {
        ++work_;
        const int64_t cluster = heads_[i].dotCluster, offset = heads_[i].sector - dataStart;
        if (cluster < 2 || cluster > capacity + 1) continue;
        if (cluster == 2) {
            atClusterTwo += offset == 0;
            continue;
        }
        if (offset == 0 || offset % (cluster - 2) != 0) continue;
        uint64_t sectorsPerCluster = uint64_t(offset / (cluster - 2));
        if (sectorsPerCluster > uint64_t(MAX_SECTORS_PER_CLUSTER) || !std::has_single_bit(sectorsPerCluster)) continue;
        ++votes[size_t(std::countr_zero(sectorsPerCluster))];
    }
    for (int32_t& v : votes) v += atClusterTwo;
    const uint8_t open = mostVoted(votes);
    int shift = chooseShift(open, fatSectors, dataStart);
    if (shift < 0) return std::nullopt;
    return LayoutPlacement{fatStart, fatSectors, dataStart, shift, false, open, !fatSizeMeansFat32(int32_t(fatSectors))};
}

// FAT16: the root directory lies between the second copy and the data, so
// each head votes for a root size and a cluster size together.
std::optional<LayoutPlacement> LayoutFinder::fat16Pair(int64_t fatStart, int64_t fatSectors) {
    const int64_t rootStart = fatStart + 2 * fatSectors, capacity = fatCapacity(fatSectors);
    const int64_t end = std::min(diskSectors_, rootStart + MAX_ROOT_SECTORS + capacity * MAX_SECTORS_PER_CLUSTER);
    fat16Votes_.resize(size_t(MAX_ROOT_SECTORS + 1) * CLUSTER_SHIFTS);
    for (size_t i = firstHeadAtOrAfter(rootStart + 1); i < heads_.size() && heads_[i].sector < end; ++i) {
        work_ += CLUSTER_SHIFTS;
        const int64_t cluster = heads_[i].dotCluster;
        if (cluster < 2 || cluster > capacity + 1) continue;
        for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
            int64_t rootSectors = heads_[i].sector - ((cluster - 2) << shift) - rootStart;
            if (rootSectors < 1) break;  // larger clusters only move it further down
            if (rootSectors > MAX_ROOT_SECTORS) continue;
            size_t at = size_t(rootSectors) * CLUSTER_SHIFTS + size_t(shift);
            if (fat16Votes_[at]++ == 0) touchedVotes_.push_back(at);
        }
    }
    // The most votes; on a tie the usual root size, then the smallest root,
    // then the smallest cluster for which the FAT covers the disk to its end.
    // Votes come in order of root size, then cluster size.
    std::optional<std::pair<int64_t, int>> best;
    int32_t bestVotes = 0;
    auto better = [&](int64_t rootSectors, int32_t votes) {
        if (votes != bestVotes) return votes > bestVotes;
        bool usual = rootSectors == USUAL_ROOT_SECTORS, bestUsual = best->first == USUAL_ROOT_SECTORS;
        if (usual != bestUsual) return usual;
        if (rootSectors != best->first) return false;
        return (fatCapacity(fatSectors) << best->second) < diskSectors_ - (rootStart + rootSectors);
    };
    std::sort(touchedVotes_.begin(), touchedVotes_.end());
    for (size_t at : touchedVotes_) {
        int64_t rootSectors = int64_t(at / CLUSTER_SHIFTS);
        int shift = int(at % CLUSTER_SHIFTS);
        if (!best || better(rootSectors, fat16Votes_[at])) {
            best = std::make_pair(rootSectors, shift);
            bestVotes = fat16Votes_[at];
        }
    }
    // The other sizes that put the same root where the heads fit as well.
    uint8_t open = 0;
    for (size_t at : touchedVotes_) {
        if (best && int64_t(at / CLUSTER_SHIFTS) == best->first && fat16Votes_[at] == bestVotes) {
            open = uint8_t(open | 1 << (at % CLUSTER_SHIFTS));
        }
        fat16Votes_[at] = 0;
    }
    touchedVotes_.clear();
    if (!best) return std::nullopt;
    return LayoutPlacement{fatStart, fatSectors, rootStart + best->first, best->second, false, open};
}

/// A FAT whose second copy is gone: the heads that follow it fix the data
/// start, and the FAT size follows from the gap (with the usual root for FAT16).
std::optional<LayoutPlacement> LayoutFinder::oneCopy(int64_t fatStart, uint8_t width) {
    const bool fat32 = width == FAT_START_32;
    const int64_t rootSectors = fat32 ? 0 : USUAL_ROOT_SECTORS;
    const int64_t lowest = fatStart + 2 * (fat32 ? SMALLEST_FAT32 : 1) + rootSectors;
    const int64_t highest = fat32 ? diskSectors_ - 1 : fatStart + 2 * FAT16_MAX_FAT_SECTORS + rootSectors;
    std::vector<std::pair<int64_t, int>> votes;  // data start, cluster shift
    const size_t first = firstHeadAtOrAfter(lowest);
    for (size_t i = first; i < heads_.size() && i < first + ONE_COPY_HEADS; ++i) {
        work_ += CLUSTER_SHIFTS;
        const int64_t cluster = heads_[i].dotCluster;
        if (cluster < 2) continue;
        for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
            int64_t dataStart = heads_[i].sector - ((cluster - 2) << shift);
            if (dataStart < lowest) break;
            if (dataStart > highest || (dataStart - fatStart - rootSectors) % 2 != 0) continue;
            if (cluster > fatCapacity((dataStart - fatStart - rootSectors) / 2) + 1) continue;
            votes.emplace_back(dataStart, shift);
        }
    }
    if (votes.empty()) return std::nullopt;
    std::sort(votes.begin(), votes.end());
    // The longest run; the nearest data start wins a tie.
    size_t bestAt = 0, bestLength = 0;
    for (size_t at = 0; at < votes.size();) {
        size_t end = at;
        while (end < votes.size() && votes[end] == votes[at]) ++end;
        if (end - at > bestLength) bestAt = at, bestLength = end - at;
        at = end;
    }
    const auto [dataStart, shift] = votes[bestAt];
    return LayoutPlacement{fatStart, (dataStart - fatStart - rootSectors) / 2, dataStart, shift, true};
}

void LayoutFinder::findOneCopyLayouts() {
    size_t tried = 0;
    for (const std::vector<uint32_t>& group : groups_) {
        for (uint32_t index : group) {
            // Bounded by itself, so a pattern that used up the work of the
            // pairs still leaves a FAT with one copy its chance.
            if (tried >= ONE_COPY_STARTS) return;
            const FatStartRecord& start = starts_[index];
            if (insideAFatArea(start.sector)) continue;
            ++tried;
            for (uint8_t width : {FAT_START_16, FAT_START_32}) {
                if ((start.widths & width) == 0) continue;
                if (std::optional<LayoutPlacement> placement = oneCopy(start.sector, width)) keep(*placement);
            }
        }
    }
}

LayoutCandidate LayoutFinder::measure(const LayoutPlacement& p) {
    LayoutCandidate c;
    c.fatStart = int32_t(p.fatStart);
    c.fatSectors = int32_t(p.fatSectors);
    c.sectorsPerCluster = 1 << p.shift;
    c.dataStart = int32_t(p.dataStart);
    c.oneFatCopy = p.oneFatCopy;
    c.smallFat32 = p.smallFat32;
    c.openShifts = std::popcount(p.openShifts) > 1 ? p.openShifts : uint8_t(0);
    if (c.openShifts != 0) c.certainty = Certainty::tied;
    if (!c.fourByteEntries()) c.rootEntries = int32_t(p.dataStart - p.fatStart - 2 * p.fatSectors) * ROOT_ENTRIES_PER_SECTOR;
    c.clusterCount = searchClusterCount(p.fatStart, p.fatSectors, c.sectorsPerCluster, diskSectors_);
    const int64_t end = p.dataStart + int64_t(c.clusterCount) * c.sectorsPerCluster;
    for (size_t i = firstHeadAtOrAfter(p.dataStart); i < heads_.size() && heads_[i].sector < end; ++i) {
        ++work_;
        const DirectoryHeadRecord& head = heads_[i];
        bool fits = head.dotCluster >= 2 && head.dotCluster <= c.lastCluster() &&
                    head.sector == p.dataStart + (int64_t(head.dotCluster) - 2) * c.sectorsPerCluster;
        if (!fits) {
            ++c.misfitHeads;
            continue;
        }
        ++c.fittingHeads;
        c.newestDate = std::max(c.newestDate, head.newestDate);
    }
    return c;
}

void LayoutFinder::keep(const LayoutPlacement& placement) {
    LayoutCandidate candidate = measure(placement);
    if (candidate.fittingHeads == 0 || candidate.clusterCount < 1) return;
    found_.push_back(candidate);
    if (found_.size() >= 2 * CANDIDATES_KEPT) {
        rankLayouts(found_);
        found_.resize(CANDIDATES_KEPT);
    }
}

/// Best first, each layout kept only when it shares its data start and
/// cluster size with no better one (they would explain the same directories)
/// and its FATs overlap no better one's: a FAT cannot begin inside another.
/// A sector inside a FAT that happens to read as a FAT start goes so.
void LayoutFinder::settle() {
    rankLayouts(found_);
    std::vector<LayoutCandidate> kept;
    std::vector<std::pair<int32_t, int32_t>> dataPlaces;
    fatAreas_.clear();
    for (const LayoutCandidate& c : found_) {
        const std::pair<int32_t, int32_t> dataPlace{c.dataStart, c.sectorsPerCluster};
        const int64_t first = c.fatStart, end = first + 2 * int64_t(c.fatSectors);
        auto overlaps = [&](const std::pair<int64_t, int64_t>& area) { return first < area.second && area.first < end; };
        if (std::find(dataPlaces.begin(), dataPlaces.end(), dataPlace) != dataPlaces.end()) continue;
        if (std::any_of(fatAreas_.begin(), fatAreas_.end(), overlaps)) continue;
        dataPlaces.push_back(dataPlace);
        fatAreas_.emplace_back(first, end);
        kept.push_back(c);
    }
    found_ = std::move(kept);
}

bool LayoutFinder::insideAFatArea(int64_t sector) const {
    return std::any_of(fatAreas_.begin(), fatAreas_.end(),
                       [&](const std::pair<int64_t, int64_t>& area) { return sector >= area.first && sector < area.second; });
}

}  // namespace

bool LayoutCandidate::fat32() const { return fatSizeMeansFat32(int32_t(fatSectors)); }

int LayoutCandidate::clusterShift() const { return std::countr_zero(uint32_t(std::max(1, sectorsPerCluster))); }

int32_t searchClusterCount(int64_t fatStart, int64_t fatSectors, int64_t sectorsPerCluster, int64_t diskSectors) {
    if (sectorsPerCluster < 1) return 0;
    int64_t toEndOfDisk = (diskSectors - fatStart - 2 * fatSectors) / sectorsPerCluster;
    return int32_t(std::clamp<int64_t>(std::min(fatCapacity(fatSectors), toEndOfDisk), 0, INT32_MAX));
}

std::vector<LayoutCandidate> findLayouts(const LocateRecords& records, int64_t diskSectors) {
    LayoutFinder finder(records, diskSectors);
    return finder.run();
}

std::vector<std::vector<uint32_t>> groupFatStartsByHash(const std::vector<FatStartRecord>& starts) {
    std::vector<uint32_t> order(starts.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return starts[a].hash < starts[b].hash; });
    std::vector<std::vector<uint32_t>> groups;
    for (size_t at = 0; at < order.size();) {
        size_t end = at;
        while (end < order.size() && starts[order[end]].hash == starts[order[at]].hash) ++end;
        groups.emplace_back(order.begin() + ptrdiff_t(at), order.begin() + ptrdiff_t(end));
        at = end;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    return groups;
}

// Among sizes the heads left open, the first line goes to the smallest
// cluster for which the FAT covers the disk up to its end, as a FAT made for
// a partition there would; else to the largest. The disk's evidence may
// still overrule it.
int chooseClusterShift(uint8_t shifts, int64_t fatSectors, int64_t dataStart, int64_t diskSectors) {
    int chosen = -1;
    for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
        if ((shifts >> shift & 1) == 0) continue;
        chosen = shift;
        if (fatCapacity(fatSectors) << shift >= diskSectors - dataStart) break;
    }
    return chosen;
}

LayoutCandidate measurePlacement(const LayoutPlacement& placement, const LocateRecords& records, int64_t diskSectors) {
    LayoutFinder finder(records, diskSectors);
    return finder.measure(placement);
}

LayoutCandidate withClusterSize(const LayoutCandidate& layout, int shift, const LocateRecords& records,
                                int64_t diskSectors) {
    LayoutCandidate c = measurePlacement(LayoutPlacement{layout.fatStart, layout.fatSectors, layout.dataStart, shift,
                                                         layout.oneFatCopy, 0, layout.smallFat32},
                                         records, diskSectors);
    c.equalFatSectors = layout.equalFatSectors;
    c.differingFatSectors = layout.differingFatSectors;
    c.rootCluster = layout.rootCluster;
    c.openShifts = layout.openShifts;
    c.certainty = layout.certainty;
    return c;
}

void rankLayouts(std::vector<LayoutCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), ranksBefore);
}

}  // namespace salvor
