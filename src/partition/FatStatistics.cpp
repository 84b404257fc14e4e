#include "partition/FatStatistics.h"

#include <algorithm>
#include <array>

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

// Sectors past the end of the disk can never be read, so a FAT that reaches
// past it is counted only up to there: a FAT size typed wrong by orders of
// magnitude would otherwise cost a failed read, and an entry in the list of
// unreadable sectors, for each of a billion sectors. The image file, the
// extended-memory copy and the range shift can still deliver such sectors.
int32_t countableFatSectors(const PartitionAccess& partition) {
    const ComputedLayout& layout = partition.layout.computed;
    const FatSource& fat = partition.fat;
    if (fat.xmsLoaded || fat.imageFile || partition.layout.options.adjustOn) return layout.fatSizeSectors;
    const int64_t diskEnd = std::max<int64_t>(partition.disk.totalSectors, partition.disk.geometry().totalSectors());
    return int32_t(std::clamp<int64_t>(diskEnd - layout.fatStart, 0, layout.fatSizeSectors));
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

FatStatistics countFatEntries(PartitionAccess& partition) {
    FatStatistics statistics;
    const ComputedLayout& layout = partition.layout.computed;
    const bool fourByteEntries = layout.fourByteFatEntries();
    // One buffer for the whole pass: a failed read is counted as it left it.
    std::array<uint8_t, SECTOR_SIZE> buffer{};
    const int32_t sectors = countableFatSectors(partition);
    for (int32_t index = 0; index < sectors; ++index) {
        readFatSector(partition, buffer, layout.fatStart + index);
        countFatSector(buffer, fourByteEntries, index == 0, statistics);
    }
    return statistics;
}

}  // namespace salvor
