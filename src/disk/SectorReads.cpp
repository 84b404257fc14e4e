/*
 * Checks requests for disk sectors, sends them to the BIOS or the IDE path according to the disk's
 * id, and puts read-ahead caches on top. A SectorCache loads whole blocks through
 * DiskReader::readSectors and falls back to single sectors for a while after a block fails. Block
 * storage is claimed from the BIOS path where it has some, otherwise each user gets a buffer of
 * its own. Two limits apply to a disk, its geometry and its totalSectors, and they can differ.
 */
#include "disk/SectorReads.h"

#include <algorithm>

namespace salvor {

namespace {

int64_t geometrySectors(const DiskInfo& disk) { return disk.geometry().totalSectors(); }

// The count test comes first because a negative count would become a huge size_t in the next line.
// With 100 sectors in total and a count of 8, sector 92 is the last start accepted; a total of 0
// refuses everything.
bool requestAccepted(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer) {
    if (count < 1) return false;
    if (buffer.size() < size_t(count) * SECTOR_SIZE) return false;
    if (sector < 0) return false;
    return int64_t(sector) <= int64_t(disk.totalSectors) - count;
}

}  // namespace

DiskReader::DiskReader(SectorPath& bios, SectorPath& ide) : bios_(bios), ide_(ide) {
    // The blocks lie where the BIOS path reads, so a block read costs no copy.
    int slot = 0;
    for (SectorCache* cache : {&sectorCacheA, &sectorCacheB, &sectorCacheC}) {
        cache->useStorage(bios.blockStorage(slot++, size_t(cache->blockSectors()) * SECTOR_SIZE));
    }
    // The caches took slots 0 to 2, so this is slot 3. The size must be exactly one sector,
    // because directSectorBuffer() turns the span into one of fixed length.
    directSector_ = bios.blockStorage(slot, SECTOR_SIZE);
    if (directSector_.size() != SECTOR_SIZE) {
        ownDirectSector_.assign(SECTOR_SIZE, 0);
        directSector_ = ownDirectSector_;
    }
}

std::span<uint8_t> DiskReader::largeReadBuffer() {
    const size_t bytes = size_t(LARGE_READ_SECTORS) * SECTOR_SIZE;
    if (largeRead_.empty()) {
        // Claimed on first use: only a pass over the whole disk needs it.
        largeRead_ = bios_.blockStorage(PASS_BLOCK_SLOT, bytes);
        if (largeRead_.size() != bytes) {
            ownLargeRead_.assign(bytes, 0);
            largeRead_ = ownLargeRead_;
        }
    }
    return largeRead_;
}

void DiskReader::noteHeadFollowUp(const FollowUpRule& rule) {
    // No disk is named here, so both paths are told.
    bios_.noteHeadFollowUp(rule);
    ide_.noteHeadFollowUp(rule);
}

bool DiskReader::readSectors(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer) {
    // The area is stated even for plain data, so that a table hint left by an earlier cache read
    // does not carry over.
    return readSectors(disk, sector, count, buffer, DiskArea::data);
}

bool DiskReader::readSectors(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer,
                             DiskArea area) {
    if (disk.id.isNone()) return false;
    if (!requestAccepted(disk, sector, count, buffer)) return false;
    SectorPath& path = disk.id.isBios() ? bios_ : ide_;
    path.noteArea(area);
    return path.read(disk, sector, count, buffer);
}

bool DiskReader::readSectorDirect(std::span<uint8_t> buffer, int32_t sector, const DiskInfo& disk) {
    if (sector < 0) return false;
    // This is the geometry limit; readSectors then applies totalSectors as well, so the smaller of
    // the two counts.
    if (sector >= geometrySectors(disk)) return false;
    return readSectors(disk, sector, 1, buffer);
}

HeldStride DiskReader::heldSectorStride(int32_t sector, int32_t stride, int count, const DiskInfo& disk) {
    if (sector < 0 || stride < 1 || count < 1 || disk.id.isNone()) return {};
    // Each one-sector read must end within both bounds.
    const int64_t bound = std::min<int64_t>(geometrySectors(disk), int64_t(disk.totalSectors));
    if (int64_t(sector) >= bound) return {};
    // Cuts count to the reads that start below the bound: with bound 100, sector 90 and stride 4,
    // (99 - 90) / 4 + 1 = 3 remain, at 90, 94 and 98. No area is noted, since this query must
    // change nothing; takeSectorStride does that.
    count = int(std::min<int64_t>(count, (bound - 1 - sector) / stride + 1));
    SectorPath& path = disk.id.isBios() ? bios_ : ide_;
    return path.heldStride(disk, sector, stride, count);
}

// Bounds are not checked again, so sector, stride and count must lie within what heldSectorStride
// reported.
void DiskReader::takeSectorStride(int32_t sector, int32_t stride, int count, const DiskInfo& disk) {
    if (count < 1 || disk.id.isNone()) return;
    SectorPath& path = disk.id.isBios() ? bios_ : ide_;
    path.noteArea(DiskArea::data);
    path.takeStride(disk, sector, stride, count);
}

const uint8_t* DiskReader::readSectorsInPlace(int32_t sector, int count, const DiskInfo& disk) {
    if (sector < 0 || count < 1 || count > LARGE_READ_SECTORS || disk.id.isNone()) return nullptr;
    // Added in 64 bits, since a start near the top of the 32-bit range would overflow.
    const int64_t end = int64_t(sector) + count;
    if (end > geometrySectors(disk) || end > int64_t(disk.totalSectors)) return nullptr;
    SectorPath& path = disk.id.isBios() ? bios_ : ide_;
    path.noteArea(DiskArea::data);
    return path.readInPlace(disk, sector, count);
}

bool SectorCache::read(DiskReader& reader, std::span<uint8_t> buffer, int32_t sector, const DiskInfo& disk) {
    if (sector < 0) {
        // Empties the block but leaves a running back-off alone.
        held_ = false;
        baseSector_ = 0;
        cachedDisk_ = DiskId();
        return false;
    }
    if (sector >= boundOf(disk)) return false;
    if (buffer.size() < size_t(SECTOR_SIZE)) return false;

    if (blockHolds(sector, disk)) {
        copyFromBlock(buffer, sector);
        return true;
    }
    // Counts down on each single read, whether or not it succeeds and whichever disk it is for. No
    // block is held while this is above 0.
    if (directLeft_ > 0) {
        --directLeft_;
        return reader.readSectors(disk, sector, 1, buffer, area_);
    }

    std::span<uint8_t> block = blockBuffer();
    // The read may overwrite the old block even when it fails, so held_ takes its result directly.
    // A block reaching past totalSectors is refused too: of 100 sectors, an 8-sector block from 96
    // fails and the last sectors are read singly.
    held_ = reader.readSectors(disk, sector, blockSectors_, block, area_);
    if (held_) {
        baseSector_ = sector;
        cachedDisk_ = disk.id;
        copySector(buffer.data(), block.data());
        return true;
    }
    baseSector_ = 0;
    cachedDisk_ = DiskId();
    // The read below is the first of the back-off: a backOff_ of 20 leaves 19 more single reads
    // before a block is tried again.
    directLeft_ = int16_t(backOff_ - 1);
    return reader.readSectors(disk, sector, 1, buffer, area_);
}

bool SectorCache::peek(std::span<uint8_t> buffer, int32_t sector, const DiskInfo& disk) const {
    if (sector < 0 || sector >= boundOf(disk) || buffer.size() < size_t(SECTOR_SIZE)) return false;
    if (!blockHolds(sector, disk)) return false;
    copyFromBlock(buffer, sector);
    return true;
}

int64_t SectorCache::boundOf(const DiskInfo& disk) const {
    return bound_ == CacheBound::totalSectors ? int64_t(disk.totalSectors) : geometrySectors(disk);
}

bool SectorCache::blockHolds(int32_t sector, const DiskInfo& disk) const {
    return held_ && disk.id == cachedDisk_ && sector >= baseSector_ &&
           int64_t(sector) < int64_t(baseSector_) + blockSectors_;
}

void SectorCache::copyFromBlock(std::span<uint8_t> buffer, int32_t sector) const {
    // Valid only after blockHolds: with base 40, sector 43 lies at byte 1536 of the block.
    copySector(buffer.data(), blockBuffer().data() + size_t(sector - baseSector_) * SECTOR_SIZE);
}

void SectorCache::useStorage(std::span<uint8_t> storage) {
    // The held sectors lie in the previous buffer, so they must be dropped when the storage
    // changes.
    held_ = false;
    storage_ = storage.size() >= size_t(blockSectors_) * SECTOR_SIZE ? storage : std::span<uint8_t>();
}

std::span<const uint8_t> SectorCache::blockBuffer() const {
    // Only asked for while the block is held, so the own buffer has its size.
    if (!storage_.empty()) return storage_.first(size_t(blockSectors_) * SECTOR_SIZE);
    return ownData_;
}

std::span<uint8_t> SectorCache::blockBuffer() {
    size_t bytes = size_t(blockSectors_) * SECTOR_SIZE;
    if (!storage_.empty()) return storage_.first(bytes);
    // The own buffer keeps its storage from the first block on.
    ownData_.resize(bytes);
    return ownData_;
}

}  // namespace salvor
