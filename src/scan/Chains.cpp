#include "scan/Chains.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fat/DirEntry.h"
#include "partition/FatAccess.h"
#include "scan/EngineContext.h"
#include "scan/NeededSectors.h"

namespace salvor {

namespace {

constexpr int32_t ADJUST_LIMIT = 10000000;  // cluster numbers from here on cannot be translated
constexpr int32_t FAT32_ENTRIES_PER_SECTOR = 128;
constexpr int32_t FAT16_ENTRIES_PER_SECTOR = 256;

// The chains read entries by the FAT type of the layout: FAT32 entries are
// four bytes, signed, with no bits masked; FAT16 entries unsigned.
int32_t entriesPerFatSector(const ComputedLayout& layout) {
    return layout.fat32() ? FAT32_ENTRIES_PER_SECTOR : FAT16_ENTRIES_PER_SECTOR;
}

/// log2 of entriesPerFatSector: a cluster of 2 or more finds its sector by a
/// shift, which every step of a chain pays for.
int32_t entryShift(const ComputedLayout& layout) { return layout.fat32() ? 7 : 8; }

/// The highest entry index the FAT can hold.
int64_t capacityIndex(const ComputedLayout& layout) {
    return int64_t(layout.fatSizeSectors) * entriesPerFatSector(layout) - 1;
}

int64_t entryAt(const ComputedLayout& layout, const uint8_t* bytes, int32_t index) {
    if (layout.fat32()) return static_cast<int32_t>(readLe32(bytes, index * 4));
    return readLe16(bytes, index * 2);
}

bool isEndMark(const ComputedLayout& layout, int64_t entry) {
    if (layout.fat32()) return entry == 0x0FFFFFFF || entry == 0x0FFFFFF8 || entry == -8;  // -8: FFFFFFF8h
    return entry == 0xFFFF || entry == 0xFFF8;
}

int32_t classifyEntry(const ComputedLayout& layout, int64_t entry) {
    if (isEndMark(layout, entry)) return END_OF_CHAIN;
    if (entry == FAT_SECTOR_UNREADABLE) return FAT_SECTOR_UNREADABLE;
    if (entry < -1 || entry > capacityIndex(layout)) return CLUSTER_INVALID;
    return static_cast<int32_t>(entry);
}

bool inRange(int32_t cluster, int32_t first, int32_t last) {
    return first > 0 && first <= cluster && cluster <= last;
}

// A huge cluster number (an end mark followed as a cluster, a FAT entry far
// beyond the disk) gives a sector past the 32-bit range: it fails like any
// sector beyond the disk instead of wrapping round onto a real one.
bool sectorNumberFits(int64_t sector) { return sector >= 0 && sector <= INT32_MAX; }

}  // namespace

int32_t chunkSize(const ComputedLayout& layout) {
    return layout.bytesPerCluster <= MAX_CHUNK_SIZE ? layout.bytesPerCluster : MAX_CHUNK_SIZE;
}

namespace {

/// Keeps the FAT sectors after s that the read of s brought in with it: they
/// cost no read now, and a chain that jumps away comes back to them later.
void keepSectorsHeldAfter(EngineContext& ctx, int32_t s) {
    const ComputedLayout& layout = ctx.layout.computed;
    FatSectorStore& store = ctx.fatCache.goodSectors;
    const int64_t fatEnd = int64_t(layout.fatStart) + layout.fatSizeSectors;
    std::array<uint8_t, SECTOR_SIZE> bytes{};
    // Up to the end of what the FAT caches hold, however much the store has of it.
    for (int64_t t = int64_t(s) + 1; t < fatEnd; ++t) {
        if (!readFatSectorIfHeld(ctx.partition, bytes, int32_t(t))) return;
        if (store.find(int32_t(t)) == nullptr) store.keep(int32_t(t), bytes);
    }
}

/// The FAT entry after cluster; startsChain, when asked for, tells whether the
/// entry before it in the sector held already points elsewhere. Only the
/// scan's STRICT check asks, so a chain being followed skips that look-up.
int32_t followFat(EngineContext& ctx, int32_t cluster, bool* startsChain) {
    const ComputedLayout& layout = ctx.layout.computed;
    if (startsChain != nullptr) *startsChain = true;
    if (cluster < 2) return cluster == 1 ? END_OF_CHAIN : CLUSTER_INVALID;
    // Without a FAT every chain is taken as contiguous.
    if (ctx.layout.options.noFat()) {
        return cluster < capacityIndex(layout) ? cluster + 1 : CLUSTER_INVALID;
    }

    const int32_t shift = entryShift(layout);
    const int32_t s = layout.fatStart + (cluster >> shift);
    const int32_t i = cluster & ((1 << shift) - 1);
    FatSectorCache& cache = ctx.fatCache;

    // A FAT sector that failed once is never asked for again while it is the last one asked for.
    if (cache.readFailed && cache.sector == -s) {
        noteFatNeeds(ctx, s);
        return FAT_SECTOR_UNREADABLE;
    }
    if (cache.held != nullptr && cache.sector == s) {
        if (startsChain != nullptr && i > 0 && entryAt(layout, cache.held, i - 1) == cluster) *startsChain = false;
        return classifyEntry(layout, entryAt(layout, cache.held, i));
    }
    // Extended memory holds the whole FAT already: the store would only hold it twice.
    const bool keeping = !ctx.partition.fat.xmsLoaded;
    if (keeping && !cache.goodSectors.covers(layout.fatStart, layout.fatSizeSectors)) {
        cache.goodSectors.cover(layout.fatStart, layout.fatSizeSectors);
    }
    cache.held = cache.goodSectors.find(s);
    if (cache.held == nullptr && readFatSector(ctx.partition, cache.bytes, s)) {
        if (keeping) {
            keepSectorsHeldAfter(ctx, s);
            cache.held = cache.goodSectors.keep(s, cache.bytes);
        }
        if (cache.held == nullptr) cache.held = cache.bytes.data();
    }
    cache.readFailed = cache.held == nullptr;
    cache.sector = cache.readFailed ? -s : s;
    if (cache.readFailed) {
        noteFatNeeds(ctx, s);
        return FAT_SECTOR_UNREADABLE;
    }
    const int64_t entry = entryAt(layout, cache.held, i);
    return classifyEntry(layout, entry);
}

constexpr int32_t NOT_HELD = INT32_MIN;  // never an answer of followFat

/// What followFat gives for a cluster of 2 or more whose FAT sector is the one
/// held, without its other checks; NOT_HELD for any other cluster.
int32_t entryInHeldSector(const ComputedLayout& layout, const FatSectorCache& cache, int32_t cluster) {
    const int32_t shift = entryShift(layout);
    if (cache.held == nullptr || cache.sector != layout.fatStart + (cluster >> shift)) return NOT_HELD;
    return classifyEntry(layout, entryAt(layout, cache.held, cluster & ((1 << shift) - 1)));
}

}  // namespace

int32_t nextCluster(EngineContext& ctx, int32_t cluster, bool& startsChain) {
    return followFat(ctx, cluster, &startsChain);
}

int32_t nextCluster(EngineContext& ctx, int32_t cluster) { return followFat(ctx, cluster, nullptr); }

ChainLength chainLength(EngineContext& ctx, int32_t start, int32_t limit) {
    const ComputedLayout& layout = ctx.layout.computed;
    const bool noFatCopy = ctx.layout.options.noFat();
    ChainLength result{CLUSTER_INVALID, false, false};
    if (start < 0 || start > layout.lastCluster) return result;

    // n counts the clusters before c, so the chain holds at least n + 1; it
    // ends with -1 as soon as that exceeds the limit, which also bounds a FAT
    // that loops.
    int32_t n = 0;
    int32_t c = start;
    while (true) {
        if (inRange(c, layout.damageFirstCluster, layout.damageLastCluster)) result.inDamagedArea = true;
        if (inRange(c, layout.fdiskFirstCluster, layout.fdiskLastCluster)) result.inFdiskArea = true;
        if (noFatCopy) {
            result.length = limit;
            return result;
        }
        // Most steps stay in the FAT sector held: those skip the full look-up.
        const int32_t held = c >= 2 ? entryInHeldSector(layout, ctx.fatCache, c) : NOT_HELD;
        c = held != NOT_HELD ? held : nextCluster(ctx, c);
        if (c == END_OF_CHAIN) {
            if (n + 1 <= limit) result.length = n + 1;
            return result;
        }
        if (c <= 0) {
            if (n == 0 && c == CLUSTER_FREE) result.length = 0;
            return result;
        }
        ++n;
        if (n >= limit) return result;
    }
}

bool readClusterHead(EngineContext& ctx, int32_t cluster, SectorBuffer out) {
    // A read that succeeds fills all 512 bytes; only a failure leaves zeros.
    const int64_t sector = ctx.layout.computed.clusterSector(cluster);
    if (sectorNumberFits(sector) && ctx.partition.readDirect(out, int32_t(sector))) return true;
    std::fill(out.begin(), out.end(), uint8_t(0));
    return false;
}

ConstSectorBuffer clusterHeadInPlace(EngineContext& ctx, int32_t cluster, SectorBuffer spare) {
    const int64_t sector = ctx.layout.computed.clusterSector(cluster);
    if (sectorNumberFits(sector)) {
        if (const uint8_t* held = ctx.partition.readDirectInPlace(int32_t(sector))) {
            return ConstSectorBuffer(held, SECTOR_SIZE);
        }
    }
    readClusterHead(ctx, cluster, spare);
    return spare;
}

bool readClusterChunk(EngineContext& ctx, int32_t cluster, int32_t chunkBytes, int32_t chunkIndex,
                      std::vector<uint8_t>& out, std::vector<int32_t>* failedSectors) {
    const ComputedLayout& layout = ctx.layout.computed;
    const size_t bytes = chunkBytes > 0 ? size_t(chunkBytes) : 0;
    const auto sectors = static_cast<int32_t>(bytes / SECTOR_SIZE);
    int64_t base = cluster == 1 ? layout.rootAreaSector() : layout.clusterSector(cluster);
    base += int64_t(sectors) * (int64_t(chunkIndex) - 1);

    // The caller's buffer is reused across calls and sectors are read straight
    // into it; only bytes that no sector fills are cleared.
    out.resize(bytes);
    std::fill(out.begin() + ptrdiff_t(sectors) * SECTOR_SIZE, out.end(), uint8_t(0));
    if (failedSectors) failedSectors->clear();
    // A chunk the host holds whole is copied once, not sector by sector.
    if (sectors > 0 && sectorNumberFits(base) && sectorNumberFits(base + sectors - 1)) {
        if (const uint8_t* held = ctx.partition.readRunInPlace(int32_t(base), sectors)) {
            std::copy_n(held, size_t(sectors) * SECTOR_SIZE, out.begin());
            return true;
        }
    }
    bool ok = true;
    SectorCache& directories = ctx.partition.reader.sectorCacheC;
    for (int32_t k = 0; k < sectors; ++k) {
        SectorBuffer piece(out.data() + size_t(k) * SECTOR_SIZE, SECTOR_SIZE);
        const int64_t sector = base + k;
        if (!sectorNumberFits(sector) || !ctx.partition.read(directories, piece, int32_t(sector))) {
            std::fill(piece.begin(), piece.end(), uint8_t(0));
            if (failedSectors) failedSectors->push_back(k);
            noteIfUnrescued(ctx, sector);
            ok = false;
        }
    }
    return ok;
}

int32_t adjustCluster(const PartitionLayout& partitionLayout, int32_t cluster) {
    const ComputedLayout& layout = partitionLayout.computed;
    const int32_t adjustClusters = partitionLayout.args.adjustClusters;
    if (cluster >= ADJUST_LIMIT) return 0;

    // ADJUSTCLUSTERS reads as the old data start followed by one digit, the
    // binary logarithm of the old sectors per cluster.
    int64_t oldDataStart = layout.rootAreaSector();
    int64_t oldSectorsPerCluster = layout.sectorsPerCluster;
    if (adjustClusters != 0) {
        const int64_t m = std::llabs(int64_t(adjustClusters));
        oldDataStart = m / 10;
        oldSectorsPerCluster = int64_t(1) << (m % 10);
    }
    const int64_t dataStart = layout.clusterSector(2);
    if (layout.sectorsPerCluster == 0) return 0;

    const double sector = double(oldDataStart) + double(oldSectorsPerCluster) * (double(cluster) - 2.0);
    const double translated = std::nearbyint((sector - double(dataStart)) / layout.sectorsPerCluster + 2.0);
    if (translated < INT32_MIN || translated > INT32_MAX) return 0;
    return static_cast<int32_t>(translated);
}

bool verifySubdirectory(EngineContext& ctx, int32_t parent, int32_t child, int32_t rootCluster) {
    const ComputedLayout& layout = ctx.layout.computed;
    if (!layout.isCluster(child)) return false;

    std::array<uint8_t, SECTOR_SIZE> head{};
    readClusterHead(ctx, child, head);  // a failed read leaves zeros, which fail below
    std::span<const uint8_t> bytes(head);
    const int32_t dot = firstCluster(DirEntry::decode(bytes.first<SLOT_SIZE>()));
    const int32_t dotdot = firstCluster(DirEntry::decode(bytes.subspan<SLOT_SIZE, SLOT_SIZE>()));
    if (!layout.isCluster(dot)) return false;

    const bool adjust = ctx.layout.options.adjustClustersOn;
    if (parent != rootCluster) {
        if (!layout.isCluster(dotdot)) return false;
        return (dotdot == parent && dot == child) ||
               (adjust && adjustCluster(ctx.layout, dotdot) == parent && adjustCluster(ctx.layout, dot) == child);
    }
    return dotdot == 0 && (dot == child || (adjust && adjustCluster(ctx.layout, dot) == child));
}

}  // namespace salvor
