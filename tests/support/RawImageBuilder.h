#pragma once
// A small FAT16 or FAT32 partition built byte by byte, for damage that mkfs.fat
// cannot make: FAT entries set one by one, 32-byte slots of any kind written
// into any cluster, cluster data filled at will. The partition begins at
// cylinder 0, head 1, sector 1 of a disk of 16 heads and 63 sectors.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "support/Slots.h"

namespace salvor {
struct DiskInfo;
struct DiskGeometry;
struct PartitionLayout;
}  // namespace salvor

namespace salvor::test {

struct ImageShape {
    bool fat32 = false;
    int sectorsPerCluster = 8;    // 4 KB clusters
    int32_t clusters = 64;        // data clusters 2 … clusters + 1
    int16_t rootEntries = 512;    // FAT16 root area
    int32_t rootCluster = 2;      // FAT32
    int32_t fatSectors = 0;       // 0: the smallest that holds the clusters (FAT32: at least 257)
    int16_t reservedSectors = 1;  // the FAT begins at sector reservedSectors + 1
};

constexpr int32_t IMAGE_HEADS = 16;
constexpr int32_t IMAGE_SECTORS = 63;
constexpr int32_t IMAGE_PARTITION_START = IMAGE_SECTORS;  // cylinder 0, head 1, sector 1

class RawImageBuilder {
public:
    explicit RawImageBuilder(const ImageShape& shape = {});

    const ImageShape& shape() const { return shape_; }
    int32_t fatSectors() const { return fatSectors_; }
    int32_t lastCluster() const { return shape_.clusters + 1; }
    int32_t bytesPerCluster() const { return shape_.sectorsPerCluster * 512; }
    int32_t rootCluster() const { return shape_.fat32 ? shape_.rootCluster : 1; }
    /// Absolute sector of the first FAT copy and of cluster c (1: the FAT16 root area).
    int32_t fatStart() const;
    int32_t firstSectorOf(int32_t cluster) const;
    uint32_t endOfChain() const { return shape_.fat32 ? 0x0FFFFFFF : 0xFFFF; }

    /// FAT entry of a cluster in both copies, or in copy 0 or 1 alone.
    void setFat(int32_t cluster, uint32_t value);
    void setFatCopy(int copy, int32_t cluster, uint32_t value);
    /// Each cluster points to the next; the last gets the end mark.
    void chain(std::initializer_list<int32_t> clusters);
    /// count contiguous clusters from first, as one chain.
    void chainRun(int32_t first, int32_t count);

    /// Slot index of a directory cluster (cluster 1: the FAT16 root area).
    void putSlot(int32_t cluster, int index, const Slot& slot);
    void putSlots(int32_t cluster, int firstIndex, std::span<const Slot> slots);
    /// Slots 0 and 1: "." with the cluster itself and ".." with the parent.
    void putDotEntries(int32_t cluster, int32_t parent);
    void putBytes(int32_t cluster, int offset, std::span<const uint8_t> bytes);
    void fillCluster(int32_t cluster, uint8_t value);

    const std::vector<uint8_t>& bytes() const { return image_; }
    /// The numbers computeLayout would give, with lastCluster = clusters + 1,
    /// reading the first FAT copy only.
    void applyTo(PartitionLayout& layout, DiskInfo& disk) const;

private:
    uint8_t* at(int32_t sector, int offset);

    ImageShape shape_;
    int32_t fatSectors_;
    std::vector<uint8_t> image_;
};

/// "." and ".." slots: directory attribute, the name in the 8 name bytes.
Slot dotSlot(int32_t cluster);
Slot dotDotSlot(int32_t cluster);
/// The long-name slots of an ASCII name, in disk order (the 0x40 piece first).
std::vector<Slot> longNameSlots(std::string_view name, std::string_view shortName11);
/// The slot with its first byte turned into the deleted mark.
Slot deletedSlot(Slot slot);
/// A slot whose cluster words point far beyond any partition.
Slot garbageSlot(uint8_t seed);

}  // namespace salvor::test
