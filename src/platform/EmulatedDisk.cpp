/*
 * Serves reads of one disk by sector number. A read is first held against the disk's end and the
 * mapfile, then turned into byte offsets and passed to the block cache, which alone reaches the
 * device. The geometry plays no part in reads.
 */
#include "platform/EmulatedDisk.h"

#include <algorithm>
#include <charconv>

#include "base/SectorSize.h"

namespace salvor {

namespace {


std::optional<int> parseSmallNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is compared too: " 63 "
    // gives 63, "63x" nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<EmulatedGeometry> parseGeometrySetting(std::string_view text) {
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::optional<int> heads = parseSmallNumber(text.substr(0, comma));
    std::optional<int> sectors = parseSmallNumber(text.substr(comma + 1));
    if (!heads || !sectors || *heads < 1 || *heads > 255 || *sectors < 1 || *sectors > 63) return std::nullopt;
    return EmulatedGeometry{*heads, *sectors};
}

// The members are set in the order of their declaration: the size is read through device_ because
// device is already moved from, and blocks_ comes last as it needs both.
EmulatedDisk::EmulatedDisk(std::unique_ptr<BlockDevice> device, EmulatedGeometry geometry,
                           std::optional<DdrescueMap> map, int processors)
    : device_(std::move(device)), geometry_(geometry), map_(std::move(map)),
      totalSectors_(device_->size() / int64_t(SECTOR_SIZE)),
      blocks_(*device_, totalSectors_ * int64_t(SECTOR_SIZE), processors) {}

bool EmulatedDisk::readSectors(int64_t first, int64_t count, std::span<uint8_t> out, DiskArea area) {
    if (first < 0 || count < 1 || count > totalSectors_ - first) return false;
    if (out.size() < size_t(count * int64_t(SECTOR_SIZE))) return false;
    // Checked before the cache, so one unrescued sector fails the whole request even if a block
    // holds its bytes.
    if (map_ && !map_->sectorsReadable(first, count)) return false;
    std::span<uint8_t> target = out.first(size_t(count * int64_t(SECTOR_SIZE)));
    const int64_t offset = first * int64_t(SECTOR_SIZE);
    return blocks_.read(offset, target, area);
}

HeldStride EmulatedDisk::heldStride(int64_t first, int64_t stride, int count) const {
    if (first < 0 || stride < 1 || count < 1 || first >= totalSectors_) return {};
    // Clips the run to the disk: with 100 sectors, first 90 and stride 4, (99 - 90) / 4 + 1 leaves
    // 3 reads, at 90, 94 and 98.
    count = int(std::min<int64_t>(count, (totalSectors_ - 1 - first) / stride + 1));
    HeldStride held = blocks_.heldStride(first * int64_t(SECTOR_SIZE), stride * int64_t(SECTOR_SIZE), count);
    if (map_) {
        for (int k = 0; k < held.count; ++k) {
            // Lowering the count to k also ends the loop.
            if (!map_->sectorsReadable(first + int64_t(k) * stride, 1)) held.count = k;
        }
    }
    return held.count > 0 ? held : HeldStride{};
}

// Expects a run that heldStride() offered, or a shorter one from the same start: neither the
// disk's end nor the mapfile is checked here.
void EmulatedDisk::takeStride(int64_t first, int64_t stride, int count) {
    blocks_.takeStride(first * int64_t(SECTOR_SIZE), stride * int64_t(SECTOR_SIZE), count);
}

const uint8_t* EmulatedDisk::sectorsInPlace(int64_t first, int64_t count) {
    if (first < 0 || count < 1 || count > totalSectors_ - first) return nullptr;
    if (map_ && !map_->sectorsReadable(first, count)) return nullptr;
    return blocks_.sectorsInPlace(first * int64_t(SECTOR_SIZE), int(count));
}

}  // namespace salvor
