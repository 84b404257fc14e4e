#include "locate/Locate.h"

#include <algorithm>
#include <bit>

#include "fat/FatLimits.h"
#include "locate/LocateChecks.h"
#include "locate/LocateEvidence.h"
#include "locate/LocateSectors.h"
#include "locate/LocateUnconfirmedFats.h"

namespace salvor {

namespace {

// The FAT copies are read again for this many of the best candidates: enough
// that the order among the listed ones can still change by their agreement.
constexpr size_t CHECKED_LAYOUTS = 2 * MAX_LISTED_LAYOUTS;
// FATs without a confirming directory whose copies are compared.
constexpr size_t CHECKED_UNCONFIRMED = 2 * MAX_LISTED_UNCONFIRMED;
constexpr size_t COMPARED_UNCONFIRMED = 4 * CHECKED_UNCONFIRMED;
// FAT starts without a second copy looked at.
constexpr size_t LONE_STARTS = 16;
constexpr int32_t USUAL_ROOT_ENTRIES = 512;

struct Lines {
    std::vector<LayoutCandidate> confirmed, tied, unconfirmed;
    // The other sizes of unconfirmed FATs, after the likeliest of every FAT.
    std::vector<LayoutCandidate> unconfirmedOthers;
};

int64_t entriesPerFatSector(const LayoutCandidate& layout) { return layout.fourByteEntries() ? 128 : 256; }

/// Whether a FAT of this size could be made for a partition that fits on the
/// disk at this cluster size: a FAT is sized for its partition, with at most
/// a sector or two of entries to spare.
bool fitsOnDisk(const LayoutCandidate& layout, int shift, int64_t diskSectors) {
    const int64_t clusters = int64_t(layout.fatSectors) * entriesPerFatSector(layout) - 2;
    return (clusters - 2 * entriesPerFatSector(layout)) << shift <= diskSectors - layout.dataStart;
}

/// The sizes a line each, the likeliest first: the smallest whose FAT covers
/// most of the disk up to the next FAT found or the disk's end (partitions
/// leave gaps), then the others.
std::vector<int> sizeOrder(const LayoutCandidate& layout, uint8_t shifts, int64_t spaceEnd) {
    const int64_t clusters = int64_t(layout.fatSectors) * entriesPerFatSector(layout) - 2;
    std::vector<int> order;
    for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
        if ((shifts >> shift & 1) != 0) order.push_back(shift);
    }
    auto covers = [&](int shift) { return 5 * (clusters << shift) >= 4 * (spaceEnd - layout.dataStart); };
    auto likeliest = std::find_if(order.begin(), order.end(), covers);
    if (likeliest == order.end() && !order.empty()) likeliest = order.end() - 1;
    if (likeliest != order.end()) std::rotate(order.begin(), likeliest, likeliest + 1);
    return order;
}

/// Where the space after this layout's FATs ends: at the next FAT any
/// candidate begins, else at the disk's end.
int64_t spaceEndOf(const LayoutCandidate& layout, const std::vector<int32_t>& fatStarts, int64_t diskSectors) {
    const int64_t after = layout.fatStart + 2 * int64_t(layout.fatSectors);
    int64_t end = diskSectors;
    for (int32_t start : fatStarts) {
        if (start > after) end = std::min<int64_t>(end, start);
    }
    return end;
}

class SizeSettler {
public:
    SizeSettler(DiskReader& reader, const DiskInfo& disk, const LocateRecords& records, int64_t diskSectors,
                std::vector<int32_t> fatStarts)
        : reader_(reader), disk_(disk), records_(records), diskSectors_(diskSectors), fatStarts_(std::move(fatStarts)) {}

    /// The layout's lines: one when its size is known or the disk's evidence
    /// decided it, else one for each size left open.
    void settle(const LayoutCandidate& layout, Lines& lines) {
        if (layout.openShifts == 0) {
            add(layout, lines);
            return;
        }
        SizeVerdict verdict = weighClusterSizes(reader_, disk_, layout, records_.heads, diskSectors_);
        if (verdict.decided) {
            LayoutCandidate sure = withClusterSize(layout, std::countr_zero(uint32_t(verdict.shifts)), records_, diskSectors_);
            sure.openShifts = 0;
            sure.certainty = Certainty::confirmed;
            add(sure, lines);
            return;
        }
        uint8_t open = 0;
        for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
            if ((verdict.shifts >> shift & 1) != 0 && fitsOnDisk(layout, shift, diskSectors_)) open = uint8_t(open | 1 << shift);
        }
        if (open == 0) open = uint8_t(1 << std::countr_zero(uint32_t(verdict.shifts)));
        bool likeliest = true;
        for (int shift : sizeOrder(layout, open, spaceEndOf(layout, fatStarts_, diskSectors_))) {
            LayoutCandidate line = withClusterSize(layout, shift, records_, diskSectors_);
            line.openShifts = open;
            if (!likeliest && line.certainty == Certainty::unconfirmed) {
                lines.unconfirmedOthers.push_back(line);
            } else {
                add(line, lines);
            }
            likeliest = false;
        }
    }

private:
    static void add(const LayoutCandidate& layout, Lines& lines) {
        switch (layout.certainty) {
        case Certainty::confirmed: lines.confirmed.push_back(layout); break;
        case Certainty::tied: lines.tied.push_back(layout); break;
        case Certainty::unconfirmed: lines.unconfirmed.push_back(layout); break;
        }
    }

    DiskReader& reader_;
    const DiskInfo& disk_;
    const LocateRecords& records_;
    int64_t diskSectors_;
    std::vector<int32_t> fatStarts_;
};

/// Whether the FAT lies in a cluster that a confirmed layout's FAT gives to a
/// file: a disk image stored in that partition, not a partition of the disk.
bool insideAFile(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& fat,
                 const std::vector<LayoutCandidate>& confirmed) {
    for (const LayoutCandidate& layout : confirmed) {
        const int64_t offset = int64_t(fat.fatStart) - layout.dataStart;
        if (offset < 0 || offset >= int64_t(layout.clusterCount) * layout.sectorsPerCluster) continue;
        if (clusterInUse(reader, disk, layout, offset / layout.sectorsPerCluster + 2)) return true;
    }
    return false;
}

/// The FATs without a confirming directory that are there: two equal copies,
/// a root that reads as a directory, in no file of a confirmed layout.
std::vector<LayoutCandidate> realFats(DiskReader& reader, const DiskInfo& disk, std::vector<LayoutCandidate> fats,
                                      const std::vector<LayoutCandidate>& confirmed) {
    std::vector<LayoutCandidate> kept;
    size_t compared = 0;
    for (LayoutCandidate& fat : fats) {
        if (kept.size() >= CHECKED_UNCONFIRMED || compared >= COMPARED_UNCONFIRMED) break;
        if (!rootLooksLikeDirectory(reader, disk, fat)) continue;
        ++compared;
        compareFatCopies(reader, disk, fat);
        // A copy written a moment before the power went may differ a little.
        if (fat.equalFatSectors == 0 || fat.differingFatSectors * 16 > fat.equalFatSectors) continue;
        if (insideAFile(reader, disk, fat, confirmed)) continue;
        kept.push_back(fat);
    }
    return kept;
}

/// FATs whose second copy is gone and that no directory confirms: the size
/// from where the root begins, the usual root for FAT16.
void addLoneFats(DiskReader& reader, const DiskInfo& disk, const LocateRecords& records, int64_t diskSectors,
                 const std::vector<LayoutCandidate>& confirmed, std::vector<LayoutCandidate>& fats) {
    std::vector<LayoutCandidate> known = confirmed;
    known.insert(known.end(), fats.begin(), fats.end());
    for (const FatStartRecord& start : loneFatStarts(records, known, LONE_STARTS)) {
        auto inside = [&](const LayoutCandidate& c) {
            return start.sector >= c.fatStart && start.sector < c.fatStart + 2 * int64_t(c.fatSectors);
        };
        if (std::any_of(known.begin(), known.end(), inside)) continue;
        for (uint8_t width : {FAT_START_16, FAT_START_32}) {
            if ((start.widths & width) == 0) continue;
            const int32_t fatSectors = loneFatSectors(reader, disk, start.sector, width, diskSectors);
            if (fatSectors == 0) continue;
            LayoutCandidate fat;
            fat.fatStart = start.sector;
            fat.fatSectors = fatSectors;
            const bool fat16 = width == FAT_START_16;
            fat.dataStart = start.sector + 2 * fatSectors + (fat16 ? USUAL_ROOT_ENTRIES / ROOT_ENTRIES_PER_SECTOR : 0);
            fat.oneFatCopy = true;
            fat.smallFat32 = !fat16 && !fatSizeMeansFat32(fatSectors);
            fat.openShifts = ALL_CLUSTER_SHIFTS;
            fat.certainty = Certainty::unconfirmed;
            fat = withClusterSize(fat, 0, records, diskSectors);
            if (fat.clusterCount < 1 || insideAFile(reader, disk, fat, confirmed)) continue;
            fats.push_back(fat);
            known.push_back(fat);
            break;
        }
    }
}

}  // namespace

LocateResult locateFileSystems(DiskReader& reader, const DiskInfo& disk, PassProgress& progress,
                               const PassLimits& limits) {
    LocateResult result;
    LocateRecords records = passOverDisk(reader, disk, progress, limits);
    result.sectorsPassed = records.sectorsPassed;
    result.sectorsUnreadable = records.sectorsUnreadable;
    result.fatStartsCapped = records.fatStartsCapped;
    result.headsCapped = records.headsCapped;
    // A search lays its partition out up to where the disk ends for it.
    const int64_t diskSectors = disk.geometry().totalSectors();

    std::vector<LayoutCandidate> layouts = findLayouts(records, diskSectors);
    rankLayouts(layouts);
    if (layouts.size() > CHECKED_LAYOUTS) layouts.resize(CHECKED_LAYOUTS);
    for (LayoutCandidate& layout : layouts) compareFatCopies(reader, disk, layout);
    rankLayouts(layouts);
    if (layouts.size() > MAX_LISTED_LAYOUTS) layouts.resize(MAX_LISTED_LAYOUTS);

    std::vector<LayoutCandidate> fats = findFatsWithoutHeads(records, diskSectors, layouts);
    std::sort(fats.begin(), fats.end(), [](const auto& a, const auto& b) { return a.fatStart < b.fatStart; });
    fats = realFats(reader, disk, std::move(fats), layouts);
    addLoneFats(reader, disk, records, diskSectors, layouts, fats);
    std::sort(fats.begin(), fats.end(), [](const auto& a, const auto& b) { return a.fatStart < b.fatStart; });

    std::vector<int32_t> fatStarts;
    for (const auto* group : {&layouts, &fats}) {
        for (const LayoutCandidate& c : *group) fatStarts.push_back(c.fatStart);
    }
    SizeSettler settler(reader, disk, records, diskSectors, std::move(fatStarts));
    Lines lines;
    for (const auto* group : {&layouts, &fats}) {
        for (const LayoutCandidate& c : *group) settler.settle(c, lines);
    }
    rankLayouts(lines.confirmed);
    lines.unconfirmed.insert(lines.unconfirmed.end(), lines.unconfirmedOthers.begin(), lines.unconfirmedOthers.end());

    std::vector<LayoutCandidate>& listed = result.layouts;
    listed = std::move(lines.confirmed);
    listed.insert(listed.end(), lines.tied.begin(), lines.tied.end());
    if (listed.size() > MAX_LISTED_LAYOUTS) listed.resize(MAX_LISTED_LAYOUTS);
    const size_t unconfirmed = std::min(lines.unconfirmed.size(), MAX_LISTED_UNCONFIRMED);
    listed.insert(listed.end(), lines.unconfirmed.begin(), lines.unconfirmed.begin() + ptrdiff_t(unconfirmed));
    result.unconfirmedNotListed = int32_t(lines.unconfirmed.size() - unconfirmed);
    for (LayoutCandidate& layout : listed) {
        if (layout.fat32()) layout.rootCluster = findRootCluster(reader, disk, layout);
    }
    return result;
}

}  // namespace salvor
