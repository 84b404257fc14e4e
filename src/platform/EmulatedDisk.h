#pragma once
// One disk behind the BIOS emulation: the host device, the geometry the BIOS
// reports for it, and the sectors a mapfile marks unreadable.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/DdrescueMap.h"
#include "platform/ImageBlockCache.h"
#include "platform/Platform.h"

namespace salvor {

struct EmulatedGeometry {
    int heads = 255;
    int sectorsPerTrack = 63;
};

/// "H,S" with heads 1 to 255 and sectors 1 to 63; nothing otherwise.
std::optional<EmulatedGeometry> parseGeometrySetting(std::string_view text);

class EmulatedDisk {
public:
    /// processors: how many the process may run on, for the threads that read ahead.
    EmulatedDisk(std::unique_ptr<BlockDevice> device, EmulatedGeometry geometry, std::optional<DdrescueMap> map,
                 int processors);

    /// Whole sectors only: a trailing piece under 512 bytes is not part of the disk.
    int64_t totalSectors() const { return totalSectors_; }
    const EmulatedGeometry& geometry() const { return geometry_; }
    /// Whole cylinders of the disk.
    int64_t cylinders() const { return totalSectors_ / (int64_t(geometry_.heads) * geometry_.sectorsPerTrack); }

    /// The mapfile whose unrescued sectors fail, or null.
    const DdrescueMap* map() const { return map_ ? &*map_ : nullptr; }

    /// count sectors from first into out; false when any of them cannot be read.
    /// area only guides what is kept of a disk image.
    bool readSectors(int64_t first, int64_t count, std::span<uint8_t> out, DiskArea area = DiskArea::data);
    /// count sectors from first as readSectors() gives them, handed over
    /// where a kept block holds them: valid until the next read. Null when
    /// the read fails.
    const uint8_t* sectorsInPlace(int64_t first, int64_t count);
    /// Of the one-sector reads first, first + stride, … (count of them), the
    /// leading ones held in place, short of the first the mapfile marks;
    /// takeStride() leaves things as those reads would have.
    HeldStride heldStride(int64_t first, int64_t stride, int count) const;
    void takeStride(int64_t first, int64_t stride, int count);
    /// Which heads read ahead are read on to the next head: a hint, never a
    /// change of what a read gives.
    void noteHeadFollowUp(FollowUpRule rule) { blocks_.noteHeadFollowUp(std::move(rule)); }

private:
    std::unique_ptr<BlockDevice> device_;
    EmulatedGeometry geometry_;
    std::optional<DdrescueMap> map_;
    int64_t totalSectors_;
    // An image file and a block device alike: each sector gives what its own
    // read would, and a failed block is read sector by sector.
    ImageBlockCache blocks_;
};

}  // namespace salvor
