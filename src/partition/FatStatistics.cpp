#include "partition/FatStatistics.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/ByteOrder.h"
#include "partition/FatAccess.h"

namespace salvor {

namespace {

enum class FatEntryKind { free, endOfChain, bad, link };

// The statistics' own reading of an entry: the upper bits of a FAT32 entry
// are not masked, so FFFFFFFFh counts as a link.
FatEntryKind classifyFat16Entry(uint16_t entry) {
    if (entry == 0) return FatEntryKind::free;
    if (entry == 0xFFFF || entry == 0xFFF8) return FatEntryKind::endOfChain;
    if (entry == 0xFFF7) return FatEntryKind::bad;
    return FatEntryKind::link;
}

FatEntryKind classifyFat32Entry(uint32_t entry) {
    if (entry == 0) return FatEntryKind::free;
    if (entry == 0x0FFFFFFF || entry == 0x0FFFFFF8 || entry == 0xFFFFFFF8) return FatEntryKind::endOfChain;
    if (entry == 0x0FFFFFF7) return FatEntryKind::bad;
    return FatEntryKind::link;
}

/// FAT sector indices first … end - 1.
struct IndexRange {
    int64_t first;
    int64_t end;
};

// A sector whose place on the disk, after the range shift, lies outside the
// disk can never be read, so it is neither read nor counted: a FAT size typed
// wrong by orders of magnitude would otherwise cost a failed read for each of
// a billion sectors. The places form at most three ranges of the FAT (below,
// inside and above the shifted range), so the pass never walks the others.
// The image file and the extended-memory copy deliver every sector.
std::vector<IndexRange> countableFatSectors(const PartitionAccess& partition) {
    const ComputedLayout& layout = partition.layout.computed;
    const int64_t fatStart = layout.fatStart, fatEnd = fatStart + layout.fatSizeSectors;
    if (partition.fat.xmsLoaded || partition.fat.imageFile) return {{0, layout.fatSizeSectors}};
    const int64_t diskEnd = std::max<int64_t>(partition.disk.totalSectors, partition.disk.geometry().totalSectors());

    std::vector<IndexRange> ranges;
    // The FAT sectors at places from … to - 1, read at place + shift.
    auto add = [&](int64_t from, int64_t to, int64_t shift) {
        from = std::max({from, fatStart, -shift});
        to = std::min({to, fatEnd, diskEnd - shift});
        if (from < to) ranges.push_back({from - fatStart, to - fatStart});
    };
    const int64_t shiftFrom = layout.adjustFromSector, shiftTo = int64_t(layout.adjustToSector) + 1;
    if (!partition.layout.options.adjustOn || shiftFrom >= shiftTo) {
        add(0, diskEnd, 0);
    } else {
        // An amount of 0 fails the read in place, so those sectors count as
        // the failed read leaves the buffer, as anywhere else.
        add(0, shiftFrom, 0);
        add(shiftFrom, shiftTo, layout.adjustAmount);
        add(shiftTo, diskEnd, 0);
    }
    std::sort(ranges.begin(), ranges.end(), [](const IndexRange& a, const IndexRange& b) { return a.first < b.first; });
    return ranges;
}

}  // namespace

void countFatSector(ConstSectorBuffer sector, bool fourByteEntries, bool firstSector, FatStatistics& statistics) {
    const int width = fourByteEntries ? 4 : 2;
    for (int at = firstSector ? 2 * width : 0; at < SECTOR_SIZE; at += width) {
        FatEntryKind kind = fourByteEntries ? classifyFat32Entry(readLe32(sector.data(), at))
                                            : classifyFat16Entry(readLe16(sector.data(), at));
        if (kind == FatEntryKind::endOfChain) ++statistics.fatChainEnds;
        if (kind == FatEntryKind::link) ++statistics.fatLinks;
    }
}

FatStatistics countFatEntries(PartitionAccess& partition, const FatSectorStore& kept) {
    FatStatistics statistics;
    const ComputedLayout& layout = partition.layout.computed;
    const bool fourByteEntries = layout.fourByteFatEntries();
    // A kept sector was read well: read again it gives the same bytes and
    // lists nothing new (a failed other copy is counted already).
    const FatSectorStore* store = kept.covers(layout.fatStart, layout.fatSizeSectors) ? &kept : nullptr;
    // One buffer for the whole pass: a failed read is counted as it left it.
    std::array<uint8_t, SECTOR_SIZE> buffer{};
    for (const IndexRange& range : countableFatSectors(partition)) {
        for (int64_t index = range.first; index < range.end; ++index) {
            const auto sector = int32_t(layout.fatStart + index);
            const uint8_t* held = store != nullptr ? store->find(sector) : nullptr;
            if (held != nullptr) {
                copySector(buffer.data(), held);
            } else {
                readFatSector(partition, buffer, sector);
            }
            countFatSector(buffer, fourByteEntries, index == 0, statistics);
        }
    }
    return statistics;
}

}  // namespace salvor
