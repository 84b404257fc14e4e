#pragma once
// The BIOS disk services: the calls of functions 02h, 08h, 41h, 42h and 48h,
// all through the one generic interrupt call, and the BIOS read path.

#include <cstdint>
#include <span>
#include <utility>

#include "disk/DiskInfo.h"
#include "disk/SectorReads.h"
#include "platform/Platform.h"

namespace salvor {

/// The BIOS path of readSectors: extended read (42h), or CHS read (02h)
/// with the BIOS geometry when the extensions are not in use.
class BiosPath : public SectorPath {
public:
    explicit BiosPath(BiosDiskService& bios) : bios_(bios) {}
    bool read(const DiskInfo& disk, int32_t sector, int count, std::span<uint8_t> buffer) override;
    /// A slot of the cache-block area of low memory. Each slot is handed out
    /// once, so that two readers over one path never share a block.
    std::span<uint8_t> blockStorage(int slot, size_t bytes) override;
    /// Only where the extended read is in use: a CHS read reaches less of the disk.
    const uint8_t* readInPlace(const DiskInfo& disk, int32_t sector, int count) override;
    HeldStride heldStride(const DiskInfo& disk, int32_t sector, int32_t stride, int count) override;
    void takeStride(const DiskInfo& disk, int32_t sector, int32_t stride, int count) override;
    void noteArea(DiskArea area) override { bios_.noteArea(area); }
    // A hint for the host's read-ahead; it never changes what a read gives.
    void noteHeadFollowUp(FollowUpRule rule) override { bios_.noteHeadFollowUp(std::move(rule)); }
    BiosDiskService& service() { return bios_; }
    LowMemory& memory() { return memory_; }

private:
    BiosDiskService& bios_;
    LowMemory memory_;
    unsigned slotsGiven_ = 0;  // one bit per cache-block slot
};

}  // namespace salvor
