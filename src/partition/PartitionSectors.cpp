#include "partition/PartitionSectors.h"

#include <optional>

namespace salvor {

namespace {

/// The range shift: nothing when the shifted range has amount 0.
std::optional<int32_t> shiftedSector(const PartitionLayout& layout, int32_t sector) {
    const ComputedLayout& c = layout.computed;
    if (!layout.options.adjustOn || sector < c.adjustFromSector || sector > c.adjustToSector) return sector;
    if (c.adjustAmount == 0) return std::nullopt;
    return static_cast<int32_t>(int64_t(sector) + c.adjustAmount);
}

/// The sector a read goes to. Nothing where the range shift leaves none, or
/// where the mapfile answers for it: a failure counted with no read, and
/// nothing kept.
std::optional<int32_t> sectorToRead(PartitionAccess& p, int32_t sector) {
    const std::optional<int32_t> shifted = shiftedSector(p.layout, sector);
    if (!shifted) return std::nullopt;
    if (p.badSectors.markedByMapfile(p.disk.id, *shifted)) {
        p.badSectors.countMapfileFailure();
        return std::nullopt;
    }
    return shifted;
}

}  // namespace

// A sector near a known bad one is read alone, so that a read-ahead block
// never runs into the damaged spot again.
bool PartitionAccess::read(SectorCache& cache, SectorBuffer buffer, int32_t sector) {
    const std::optional<int32_t> s = sectorToRead(*this, sector);
    if (!s) return false;
    bool ok = false;
    if (std::optional<int32_t> bad = badSectors.firstNear(*s)) {
        if (*bad == *s) return false;
        ok = reader.readSectorDirect(buffer, *s, disk);
    } else {
        ok = cache.read(reader, buffer, *s, disk);
    }
    if (!ok) badSectors.push_back(*s);
    return ok;
}

bool PartitionAccess::readDirect(SectorBuffer buffer, int32_t sector) {
    const std::optional<int32_t> s = sectorToRead(*this, sector);
    if (!s || badSectors.contains(*s)) return false;
    const bool ok = reader.readSectorDirect(buffer, *s, disk);
    if (!ok) badSectors.push_back(*s);
    return ok;
}

// What read() would take from the cache's block, checked as it checks.
bool PartitionAccess::peek(const SectorCache& cache, SectorBuffer buffer, int32_t sector) {
    const std::optional<int32_t> shifted = shiftedSector(layout, sector);
    if (!shifted || badSectors.markedByMapfile(disk.id, *shifted) || badSectors.firstNear(*shifted)) return false;
    return cache.peek(buffer, *shifted, disk);
}

const uint8_t* PartitionAccess::readDirectInPlace(int32_t sector) {
    const std::optional<int32_t> shifted = shiftedSector(layout, sector);
    // What a failure counts or keeps, the direct read that follows does.
    if (!shifted || badSectors.markedByMapfile(disk.id, *shifted) || badSectors.contains(*shifted)) return nullptr;
    return reader.readSectorsInPlace(*shifted, 1, disk);
}

HeldStride PartitionAccess::heldDirectStride(int32_t sector, int32_t stride, int count) {
    if (sector < 0 || stride < 1 || count < 1) return {};
    const std::optional<int32_t> from = shiftedSector(layout, sector);
    if (!from) return {};
    // The host's block bounds the run first: only the sectors it holds are looked at.
    HeldStride held = reader.heldSectorStride(*from, stride, count, disk);
    int usable = 0;
    for (; usable < held.count; ++usable) {
        const int64_t s = int64_t(sector) + int64_t(usable) * stride;
        if (s > INT32_MAX) break;
        const std::optional<int32_t> shifted = shiftedSector(layout, int32_t(s));
        // One run on the disk too: the shift moves every sector of it alike.
        if (!shifted || int64_t(*shifted) - *from != int64_t(usable) * stride) break;
        if (badSectors.markedByMapfile(disk.id, *shifted) || badSectors.contains(*shifted)) break;
    }
    if (usable < 1) return {};
    held.count = usable;
    return held;
}

void PartitionAccess::takeDirectStride(int32_t sector, int32_t stride, int count) {
    // The reads succeeded: nothing is listed or counted, only the host's state moves on.
    if (const std::optional<int32_t> from = shiftedSector(layout, sector)) reader.takeSectorStride(*from, stride, count, disk);
}

const uint8_t* PartitionAccess::readRunInPlace(int32_t first, int count) {
    if (first < 0 || count < 1 || int64_t(first) + count - 1 > INT32_MAX) return nullptr;
    const int32_t last = int32_t(int64_t(first) + count - 1);
    const std::optional<int32_t> from = shiftedSector(layout, first), to = shiftedSector(layout, last);
    // A run across the edge of the shifted range does not stay one run.
    if (!from || !to || int64_t(*to) - *from != count - 1) return nullptr;
    if (badSectors.firstNear(*from)) return nullptr;
    for (int32_t s = *from; s <= *to; ++s) {
        if (badSectors.markedByMapfile(disk.id, s)) return nullptr;
    }
    return reader.readSectorsInPlace(*from, count, disk);
}

std::optional<int32_t> PartitionAccess::unrescuedDiskSector(int32_t sector) const {
    const std::optional<int32_t> shifted = shiftedSector(layout, sector);
    if (!shifted || !badSectors.markedByMapfile(disk.id, *shifted)) return std::nullopt;
    return shifted;
}

}  // namespace salvor
