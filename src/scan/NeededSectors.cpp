/*
 * Collects the unrescued sectors behind directories, file chains and FAT look-ups. Each walk turns
 * clusters into partition sectors and passes them to noteIfUnrescued, which adds the disk sector
 * if the partition reports one. Nothing is noted unless the engine holds a set and no pause is
 * active.
 */
#include "scan/NeededSectors.h"

#include <algorithm>

#include "fat/DirEntry.h"
#include "partition/FatAccess.h"
#include "scan/Chains.h"
#include "scan/EngineContext.h"

namespace salvor {

namespace {

bool noting(const EngineContext& ctx) { return ctx.needed != nullptr && !ctx.needed->paused(); }

/// Notes count sectors from first.
void noteSectors(EngineContext& ctx, int64_t first, int64_t count) {
    for (int64_t s = first; s < first + count; ++s) noteIfUnrescued(ctx, s);
}

}  // namespace

NeededDuringCopy::NeededDuringCopy(EngineContext& ctx, bool withMapfile) : engine(ctx) {
    if (withMapfile) sectors = std::make_unique<NeededSectors>();
    engine.needed = sectors.get();
}

// This body runs before the members are destroyed, so the engine lets go of the set before it is
// freed.
NeededDuringCopy::~NeededDuringCopy() { engine.needed = nullptr; }

void noteIfUnrescued(EngineContext& ctx, int64_t sector) {
    if (!noting(ctx) || sector < 0 || sector > INT32_MAX) return;
    if (std::optional<int32_t> disk = ctx.partition.unrescuedDiskSector(int32_t(sector))) ctx.needed->add(*disk);
}

void noteFatNeeds(EngineContext& ctx, int32_t fatSector) {
    const PartitionAccess& partition = ctx.partition;
    // An image file gives the FAT in place of the disk.
    if (!noting(ctx) || partition.fat.imageFile) return;
    const FatCopy copy = fatCopyRead(ctx.layout.options, partition.fat);
    // The same FAT sector in the second copy lies one FAT size further on.
    const int64_t second = int64_t(fatSector) + ctx.layout.computed.fatSizeSectors;
    // A choice of first or second notes that copy alone, none notes neither, and any other choice
    // notes both.
    if (copy != FatCopy::second && copy != FatCopy::none) noteIfUnrescued(ctx, fatSector);
    if (copy != FatCopy::first && copy != FatCopy::none) noteIfUnrescued(ctx, second);
}

void noteChainNeeds(EngineContext& ctx, int32_t cluster, int32_t count, int64_t bytes, NextClusterRule rule) {
    if (!noting(ctx)) return;
    const ComputedLayout& layout = ctx.layout.computed;
    int64_t left = bytes;
    int32_t c = cluster;
    for (int32_t k = 1; k <= count && left > 0 && layout.isCluster(c); ++k) {
        // With 4 sectors per cluster, 5000 bytes need 4, 4 and then 2 sectors: the last 904 bytes
        // are rounded up.
        const int64_t sectors = std::min<int64_t>(layout.sectorsPerCluster, (left + SECTOR_SIZE - 1) / SECTOR_SIZE);
        noteSectors(ctx, layout.clusterSector(c), sectors);
        left -= int64_t(layout.bytesPerCluster);
        // The last cluster's successor is not looked up, as the file does not need it.
        if (k < count) c = rule == NextClusterRule::succession ? c + 1 : nextCluster(ctx, c);
    }
}

void noteDirectoryNeeds(EngineContext& ctx, int32_t cluster) {
    if (!noting(ctx)) return;
    const ComputedLayout& layout = ctx.layout.computed;
    if (cluster == 1 && layout.rootEntries > 0) {
        noteSectors(ctx, layout.rootAreaSector(), layout.rootDirSectors);
        return;
    }
    // At least 1, so that the slot count below grows with each cluster and the loop ends.
    const int64_t slotsPerCluster = std::max(1, layout.bytesPerCluster / SLOT_SIZE);
    int32_t c = cluster;
    // As far as a directory can go: a FAT that loops never makes it endless.
    for (int64_t slots = 0; layout.isCluster(c) && slots < MAX_DIRECTORY_SLOTS; slots += slotsPerCluster) {
        noteSectors(ctx, layout.clusterSector(c), layout.sectorsPerCluster);
        c = nextCluster(ctx, c);
    }
}

}  // namespace salvor
