/*
 * Proposes FATs for which no directory head speaks. One function pairs starts of equal hash, takes
 * the distance between them as the FAT's size and derives a provisional layout from it; the other
 * picks out single starts whose hash is rare. Both skip ground covered by the layouts the caller
 * passes in, so those must be found first. The pairing also adds each layout it keeps to the
 * covered ground, which makes the order of the groups matter.
 */
#include "locate/LocateUnconfirmedFats.h"

#include <algorithm>
#include <utility>

#include "fat/FatLimits.h"
#include "locate/LocateSectors.h"

namespace salvor {

namespace {

// Bounds on the work, whatever the disk holds.
constexpr size_t FATS_WITHOUT_HEADS = 256;
constexpr size_t LONE_START_ALIKE = 16;

}  // namespace

// The nearest later copy of each FAT start, where no head confirmed a layout:
// a FAT's copy follows it at once. Small groups first, as for the pairs.
std::vector<LayoutCandidate> findFatsWithoutHeads(const LocateRecords& records, int64_t diskSectors,
                                                  const std::vector<LayoutCandidate>& confirmed) {
    const std::vector<FatStartRecord>& starts = records.fatStarts;
    std::vector<std::pair<int64_t, int64_t>> fatAreas;  // first and end sector of both copies
    for (const LayoutCandidate& c : confirmed) fatAreas.emplace_back(c.fatStart, c.fatStart + 2 * int64_t(c.fatSectors));
    std::vector<LayoutCandidate> kept;
    for (const std::vector<uint32_t>& group : groupFatStartsByHash(starts)) {
        // The last start of a group has no later partner. Once the limit is reached, the remaining
        // groups fall through without work.
        for (size_t at = 0; at + 1 < group.size() && kept.size() < FATS_WITHOUT_HEADS; ++at) {
            const FatStartRecord& first = starts[group[at]];
            // The 16-bit width goes first and the break below ends the loop, so a start that reads
            // both ways is tried as FAT32 only when FAT16 yields no layout.
            for (uint8_t width : {FAT_START_16, FAT_START_32}) {
                if ((first.widths & width) == 0) continue;
                const auto from = group.begin() + ptrdiff_t(at) + 1;
                // The distance is compared before the iterator is advanced, so it cannot run past
                // the group's end.
                const auto to = group.end() - from > ptrdiff_t(PARTNERS_PER_WIDTH) ? from + PARTNERS_PER_WIDTH : group.end();
                auto partner = std::find_if(from, to, [&](uint32_t index) { return (starts[index].widths & width) != 0; });
                if (partner == to) continue;
                const bool fat32 = width == FAT_START_32;
                // With starts at 63 and 313 the FAT has 250 sectors, and both copies end before
                // sector 563.
                const int64_t fatSectors = int64_t(starts[*partner].sector) - first.sector;
                const int64_t end = first.sector + 2 * fatSectors;
                if ((!fat32 && fatSectors > FAT16_MAX_FAT_SECTORS) || end >= diskSectors) continue;
                auto overlaps = [&](const std::pair<int64_t, int64_t>& area) {
                    // Ends are exclusive: an area that begins at 563 does not overlap one that
                    // ends there.
                    return first.sector < area.second && area.first < end;
                };
                if (std::any_of(fatAreas.begin(), fatAreas.end(), overlaps)) continue;
                // A FAT32 root lives in clusters, so data follows the FATs at once; for FAT16 a
                // root of the usual size is assumed, giving 563 + 32 = 595.
                const int64_t dataStart = end + (fat32 ? 0 : USUAL_ROOT_SECTORS);
                const int shift = chooseClusterShift(ALL_CLUSTER_SHIFTS, fatSectors, dataStart, diskSectors);
                LayoutCandidate c = measurePlacement(LayoutPlacement{first.sector, fatSectors, dataStart, shift, false, 0,
                                                                     fat32 && !fatSizeMeansFat32(int32_t(fatSectors))},
                                                     records, diskSectors);
                if (c.clusterCount < 1) continue;
                // The shift chosen above is only a working size, as no head voted for it.
                c.openShifts = ALL_CLUSTER_SHIFTS;
                c.certainty = Certainty::unconfirmed;
                // Keeps this FAT's second copy from being paired with a later alike start as a FAT
                // of its own.
                fatAreas.emplace_back(first.sector, end);
                kept.push_back(c);
                break;
            }
        }
    }
    return kept;
}

std::vector<FatStartRecord> loneFatStarts(const LocateRecords& records, const std::vector<LayoutCandidate>& known,
                                          size_t most) {
    std::vector<uint64_t> hashes;
    for (const FatStartRecord& start : records.fatStarts) hashes.push_back(start.hash);
    // Sorted so that two binary searches count the equal hashes for each start; the count includes
    // the start itself.
    std::sort(hashes.begin(), hashes.end());
    auto alike = [&](uint64_t hash) {
        return size_t(std::upper_bound(hashes.begin(), hashes.end(), hash) - std::lower_bound(hashes.begin(), hashes.end(), hash));
    };
    auto insideAFat = [&](int64_t sector) {
        return std::any_of(known.begin(), known.end(), [&](const LayoutCandidate& c) {
            // Spans two copies, so a start that is the second copy of a known FAT is left out as
            // well.
            return sector >= c.fatStart && sector < c.fatStart + 2 * int64_t(c.fatSectors);
        });
    };
    std::vector<FatStartRecord> lone;
    for (const FatStartRecord& start : records.fatStarts) {
        if (lone.size() >= most) break;
        if (alike(start.hash) <= LONE_START_ALIKE && !insideAFat(start.sector)) lone.push_back(start);
    }
    return lone;
}

}  // namespace salvor
