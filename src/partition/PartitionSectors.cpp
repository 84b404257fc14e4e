#include "partition/PartitionSectors.h"

#include <optional>

namespace salvor {

namespace {

enum class ReadPath { cacheA, cacheB, cacheC, plain };

/// The range shift: nothing when the shifted range has amount 0.
std::optional<int32_t> shiftedSector(const PartitionLayout& layout, int32_t sector) {
    const ComputedLayout& c = layout.computed;
    if (!layout.options.adjustOn || sector < c.adjustFromSector || sector > c.adjustToSector) return sector;
    if (c.adjustAmount == 0) return std::nullopt;
    return static_cast<int32_t>(int64_t(sector) + c.adjustAmount);
}

bool readThroughCache(PartitionAccess& p, ReadPath path, SectorBuffer buffer, int32_t s) {
    switch (path) {
    case ReadPath::cacheA: return p.reader.sectorCacheA.read(p.reader, buffer, s, p.disk);
    case ReadPath::cacheB: return p.reader.sectorCacheB.read(p.reader, buffer, s, p.disk);
    case ReadPath::cacheC: return p.reader.sectorCacheC.read(p.reader, buffer, s, p.disk);
    case ReadPath::plain: break;
    }
    return p.reader.readSectorDirect(buffer, s, p.disk);
}

// A sector near a known bad one is read alone, so that a read-ahead block
// never runs into the damaged spot again.
bool readPartitionSector(PartitionAccess& p, ReadPath path, SectorBuffer buffer, int32_t sector) {
    const std::optional<int32_t> shifted = shiftedSector(p.layout, sector);
    if (!shifted) return false;
    const int32_t s = *shifted;
    // The mapfile answers for the sectors it marks: no read, and nothing kept.
    if (p.badSectors.markedByMapfile(p.disk.id, s)) {
        p.badSectors.countMapfileFailure();
        return false;
    }

    bool ok = false;
    if (path == ReadPath::plain) {
        if (p.badSectors.contains(s)) return false;
        ok = p.reader.readSectorDirect(buffer, s, p.disk);
    } else if (std::optional<int32_t> bad = p.badSectors.firstNear(s)) {
        if (*bad == s) return false;
        ok = p.reader.readSectorDirect(buffer, s, p.disk);
    } else {
        ok = readThroughCache(p, path, buffer, s);
    }
    if (!ok) p.badSectors.push_back(s);
    return ok;
}

// What readPartitionSector would take from the cache's block, checked as it checks.
bool partitionSectorHeld(PartitionAccess& p, const SectorCache& cache, SectorBuffer buffer, int32_t sector) {
    const std::optional<int32_t> shifted = shiftedSector(p.layout, sector);
    if (!shifted || p.badSectors.markedByMapfile(p.disk.id, *shifted) || p.badSectors.firstNear(*shifted)) {
        return false;
    }
    return cache.peek(buffer, *shifted, p.disk);
}

}  // namespace

const uint8_t* readPartitionSectorInPlace(PartitionAccess& p, int32_t sector) {
    const std::optional<int32_t> shifted = shiftedSector(p.layout, sector);
    // What a failure counts or keeps, the plain read that follows does.
    if (!shifted || p.badSectors.markedByMapfile(p.disk.id, *shifted) || p.badSectors.contains(*shifted)) {
        return nullptr;
    }
    return p.reader.readSectorsInPlace(*shifted, 1, p.disk);
}

const uint8_t* readPartitionSectorsInPlace(PartitionAccess& p, int32_t first, int count) {
    if (first < 0 || count < 1 || int64_t(first) + count - 1 > INT32_MAX) return nullptr;
    const int32_t last = int32_t(int64_t(first) + count - 1);
    const std::optional<int32_t> from = shiftedSector(p.layout, first), to = shiftedSector(p.layout, last);
    // A run across the edge of the shifted range does not stay one run.
    if (!from || !to || int64_t(*to) - *from != count - 1) return nullptr;
    if (p.badSectors.firstNear(*from)) return nullptr;
    for (int32_t s = *from; s <= *to; ++s) {
        if (p.badSectors.markedByMapfile(p.disk.id, s)) return nullptr;
    }
    return p.reader.readSectorsInPlace(*from, count, p.disk);
}

bool readPartitionSectorA(PartitionAccess& partition, SectorBuffer buffer, int32_t sector) {
    return readPartitionSector(partition, ReadPath::cacheA, buffer, sector);
}

bool readPartitionSectorB(PartitionAccess& partition, SectorBuffer buffer, int32_t sector) {
    return readPartitionSector(partition, ReadPath::cacheB, buffer, sector);
}

bool readPartitionSectorC(PartitionAccess& partition, SectorBuffer buffer, int32_t sector) {
    return readPartitionSector(partition, ReadPath::cacheC, buffer, sector);
}

bool readPartitionSectorPlain(PartitionAccess& partition, SectorBuffer buffer, int32_t sector) {
    return readPartitionSector(partition, ReadPath::plain, buffer, sector);
}

bool partitionSectorHeldA(PartitionAccess& partition, SectorBuffer buffer, int32_t sector) {
    return partitionSectorHeld(partition, partition.reader.sectorCacheA, buffer, sector);
}

bool partitionSectorHeldB(PartitionAccess& partition, SectorBuffer buffer, int32_t sector) {
    return partitionSectorHeld(partition, partition.reader.sectorCacheB, buffer, sector);
}

}  // namespace salvor
