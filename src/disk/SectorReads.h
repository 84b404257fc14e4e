#pragma once
// Every read of the examined disk: the request check, the dispatch to the BIOS
// or the IDE path, one-sector direct reads and the three read-ahead caches.

#include <cstdint>
#include <span>
#include <vector>

#include "disk/DiskInfo.h"
#include "platform/BiosRecords.h"
#include "platform/Platform.h"

namespace salvor {


/// The paths below the dispatcher. Tests stand in for them with an image reader.
class SectorPath {
public:
    virtual ~SectorPath() = default;
    /// Reads count sectors from the absolute sector; the request check has passed.
    virtual bool read(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer) = 0;
    /// Storage of bytes bytes that read() fills where it lies, with no copy on
    /// the way (the BIOS reads into low memory); slot keeps the callers'
    /// blocks apart. Empty when the path has no such storage.
    virtual std::span<uint8_t> blockStorage(int slot, size_t bytes) {
        (void)slot;
        (void)bytes;
        return {};
    }
    /// count sectors read as read() reads them, handed over where the host
    /// holds them: valid until the next read. Null when the read fails or the
    /// path has no such bytes; the caller then reads as usual.
    virtual const uint8_t* readInPlace(const DiskInfo& disk, int32_t sector, int count) {
        (void)disk;
        (void)sector;
        (void)count;
        return nullptr;
    }
    /// Of the one-sector reads in place at sector + k × stride (count of
    /// them), the leading ones the host holds, found without a read;
    /// takeStride() then leaves things as those reads would have. None on a
    /// path that holds nothing in place.
    virtual HeldStride heldStride(const DiskInfo& disk, int32_t sector, int32_t stride, int count) {
        (void)disk;
        (void)sector;
        (void)stride;
        (void)count;
        return {};
    }
    virtual void takeStride(const DiskInfo& disk, int32_t sector, int32_t stride, int count) {
        (void)disk;
        (void)sector;
        (void)stride;
        (void)count;
    }
    /// The area the following reads serve, passed on to the host as a hint.
    virtual void noteArea(DiskArea area) { (void)area; }
    /// Which heads the host's read-ahead reads on to the next head; a hint, never a change of what a read gives.
    virtual void noteHeadFollowUp(FollowUpRule rule) { (void)rule; }
};

enum class CacheBound { totalSectors, geometry };

/// The most sectors one read carries on every path (the extended BIOS read's limit).
constexpr int LARGE_READ_SECTORS = MAX_EXTENDED_COUNT;

class DiskReader;

/// A one-sector read with read-ahead of blockSectors sectors.
class SectorCache {
public:
    /// area: what the cache's reads serve, a hint for the host.
    SectorCache(int16_t blockSectors, int16_t backOff, CacheBound bound, DiskArea area = DiskArea::data)
        : blockSectors_(blockSectors), backOff_(backOff), bound_(bound), area_(area) {}
    // A copy would share the block storage of the original.
    SectorCache(const SectorCache&) = delete;
    SectorCache& operator=(const SectorCache&) = delete;
    /// True when the sector's 512 bytes are in buffer (at least 512 bytes).
    bool read(DiskReader& reader, std::span<uint8_t> buffer, int32_t sector, const DiskInfo& disk);
    /// What read() gives where the block holds the sector: true with its 512
    /// bytes in buffer. False, with nothing read or changed, where read()
    /// would go to the disk.
    bool peek(std::span<uint8_t> buffer, int32_t sector, const DiskInfo& disk) const;
    /// Keeps the block in storage that the path fills in place; storage too
    /// small for a block is ignored and the cache keeps a buffer of its own.
    void useStorage(std::span<uint8_t> storage);

    int16_t blockSectors() const { return blockSectors_; }
    int16_t directLeft() const { return directLeft_; }
    int32_t baseSector() const { return baseSector_; }
    DiskId cachedDisk() const { return cachedDisk_; }

private:
    std::span<uint8_t> blockBuffer();
    std::span<const uint8_t> blockBuffer() const;
    /// The first sector past what the cache reads of the disk.
    int64_t boundOf(const DiskInfo& disk) const;
    bool blockHolds(int32_t sector, const DiskInfo& disk) const;
    void copyFromBlock(std::span<uint8_t> buffer, int32_t sector) const;

    int16_t blockSectors_;
    int16_t backOff_;
    CacheBound bound_;
    DiskArea area_;
    std::span<uint8_t> storage_;
    std::vector<uint8_t> ownData_;
    bool held_ = false;  // the block holds the sectors from baseSector_ on
    int32_t baseSector_ = 0;
    DiskId cachedDisk_;
    int16_t directLeft_ = 0;
};

class DiskReader {
public:
    DiskReader(SectorPath& bios, SectorPath& ide);
    DiskReader(const DiskReader&) = delete;
    DiskReader& operator=(const DiskReader&) = delete;

    /// count sectors from the absolute sector into buffer, after the request check.
    bool readSectors(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer);
    /// The same, telling the host which area the read serves.
    bool readSectors(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer, DiskArea area);
    /// One sector, no cache; false at or beyond cylinders × heads × sectors.
    bool readSectorDirect(std::span<uint8_t> buffer, int32_t sector, const DiskInfo& disk);
    /// The count sectors from sector that readSectorDirect would read one by
    /// one, where the host holds them, with no copy: valid until the next
    /// read. Null when they cannot be had so; the caller then reads them as
    /// usual, which gives the same bytes or the same failures.
    const uint8_t* readSectorsInPlace(int32_t sector, int count, const DiskInfo& disk);
    /// Of the one-sector reads readSectorsInPlace(sector + k × stride, 1)
    /// (count of them), the leading ones held in place, found without a read
    /// or any change; takeSectorStride() then leaves the path and the host as
    /// those reads would have, provided no other read came in between.
    HeldStride heldSectorStride(int32_t sector, int32_t stride, int count, const DiskInfo& disk);
    void takeSectorStride(int32_t sector, int32_t stride, int count, const DiskInfo& disk);
    /// A sector buffer that the BIOS path fills in place when it can: the
    /// buffer of the scan's one direct read per cluster. One user at a time.
    std::span<uint8_t, SECTOR_SIZE> directSectorBuffer() { return std::span<uint8_t, SECTOR_SIZE>(directSector_); }
    /// LARGE_READ_SECTORS sectors of buffer that the BIOS path fills in place
    /// when it can: a pass over the whole disk reads into it and looks at the
    /// sectors where they landed. One user at a time.
    std::span<uint8_t> largeReadBuffer();
    /// Of a cluster head read ahead by the host, whether the rest of its
    /// cluster is read next (an empty rule: none is). A hint to the paths,
    /// never a change of what a read gives.
    void noteHeadFollowUp(const FollowUpRule& rule);

    // A and B read the FAT (and the boot sectors), C directories.
    SectorCache sectorCacheA{8, 20, CacheBound::totalSectors, DiskArea::table};
    SectorCache sectorCacheB{8, 20, CacheBound::geometry, DiskArea::table};
    SectorCache sectorCacheC{32, 32, CacheBound::geometry};

private:
    SectorPath& bios_;
    SectorPath& ide_;
    std::span<uint8_t> directSector_;
    std::vector<uint8_t> ownDirectSector_;
    std::span<uint8_t> largeRead_;
    std::vector<uint8_t> ownLargeRead_;
};

}  // namespace salvor
