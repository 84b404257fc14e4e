#pragma once
// Reads of a disk image through a few large aligned blocks kept in memory, so
// that a scan of single sectors costs one system call per block, not per sector.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Platform.h"

namespace salvor {

class ImageBlockCache {
public:
    // Small enough that the blocks stay in the processor's cache while their
    // sectors are handed out: 1 MiB blocks made a scan markedly slower.
    static constexpr int64_t BLOCK_BYTES = int64_t(64) << 10;
    static constexpr int BLOCK_COUNT = 4;
    // A run this long goes straight to the device: a block would only add a
    // copy, and a pass over the whole disk reads nothing twice.
    static constexpr int64_t DIRECT_READ_BYTES = BLOCK_BYTES / 2;

    /// diskBytes: the part of the image that belongs to the disk (whole sectors).
    ImageBlockCache(BlockDevice& device, int64_t diskBytes) : device_(device), diskBytes_(diskBytes) {}

    /// Whole sectors at a sector-aligned offset inside the disk. Each sector
    /// gives what its own single read would: a block, or a long run, that
    /// cannot be read whole is read sector by sector.
    bool read(int64_t offset, std::span<uint8_t> out);

private:
    struct Block {
        int64_t index = -1;
        bool whole = false;  // the block read succeeded
        uint64_t lastUse = 0;
        std::vector<uint8_t> bytes;
    };
    Block& blockFor(int64_t index);
    bool readSectorsAlone(int64_t offset, std::span<uint8_t> out);

    BlockDevice& device_;
    int64_t diskBytes_;
    Block blocks_[BLOCK_COUNT];
    uint64_t useClock_ = 0;
};

}  // namespace salvor
