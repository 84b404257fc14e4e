/*
 * Lays out a FAT16 or FAT32 partition in one byte vector that covers the disk from sector 0, so
 * tests can plant exact FAT entries and slots. The constructor fixes the sizes and marks the
 * reserved FAT entries; after that a later write simply replaces an earlier one. Cluster numbers
 * become absolute sectors, which at() turns into pointers into the image. applyTo hands the same
 * numbers to the layout that reads it. The slot functions at the end build 32-byte values and
 * touch no image.
 */
#include "support/RawImageBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "disk/DiskInfo.h"
#include "partition/PartitionLayout.h"

namespace salvor::test {

namespace {

constexpr int32_t SECTOR = 512;
constexpr int32_t FAT32_MIN_FAT_SECTORS = FAT16_MAX_FAT_SECTORS + 1;  // so 4-byte entries are read

void putLe16(uint8_t* b, uint16_t value) {
    b[0] = uint8_t(value);
    b[1] = uint8_t(value >> 8);
}

void putLe32(uint8_t* b, uint32_t value) {
    for (int k = 0; k < 4; ++k) b[k] = uint8_t(value >> (8 * k));
}

// Entries 0 and 1 stand for no data cluster, hence the 2 added before rounding up: 64 FAT16
// clusters need 66 entries, (66 + 255) / 256 = 1 sector.
int32_t smallestFat(const ImageShape& shape) {
    int32_t perSector = shape.fat32 ? 128 : 256;
    int32_t sectors = (shape.clusters + 2 + perSector - 1) / perSector;
    return shape.fat32 ? std::max(sectors, FAT32_MIN_FAT_SECTORS) : sectors;
}

}  // namespace

RawImageBuilder::RawImageBuilder(const ImageShape& shape)
    : shape_(shape), fatSectors_(shape.fatSectors > 0 ? shape.fatSectors : smallestFat(shape)) {
    // Must come before firstSectorOf(2) is used: with no root area, FAT32 data begins right after
    // the second FAT.
    if (shape_.fat32) shape_.rootEntries = 0;
    int32_t cylinderSectors = IMAGE_HEADS * IMAGE_SECTORS;
    int64_t used = int64_t(firstSectorOf(2)) + int64_t(shape_.clusters) * shape_.sectorsPerCluster;
    // Rounds up to whole cylinders, so the geometry describes the image exactly. The default shape
    // uses 98 + 64 * 8 = 610 sectors and gets one cylinder of 1008.
    int64_t cylinders = (used + cylinderSectors - 1) / cylinderSectors;
    image_.assign(size_t(cylinders * cylinderSectors * SECTOR), 0);
    setFat(0, shape_.fat32 ? 0x0FFFFFF8 : 0xFFF8);
    setFat(1, endOfChain());
    // The root directory starts as a chain of one cluster; a longer one has to be linked by the
    // test.
    if (shape_.fat32) setFat(shape_.rootCluster, endOfChain());
}

int32_t RawImageBuilder::fatStart() const { return IMAGE_PARTITION_START + shape_.reservedSectors; }

int32_t RawImageBuilder::firstSectorOf(int32_t cluster) const {
    int32_t rootArea = fatStart() + 2 * fatSectors_;
    if (cluster == 1) return rootArea;
    // A sector holds 16 slots of 32 bytes, so 512 root entries take 32 sectors.
    return rootArea + shape_.rootEntries / 16 + (cluster - 2) * shape_.sectorsPerCluster;
}

uint8_t* RawImageBuilder::at(int32_t sector, int offset) {
    size_t position = size_t(sector) * SECTOR + size_t(offset);
    if (position >= image_.size()) throw std::out_of_range("outside the image");
    return image_.data() + position;
}

// FAT16 cluster 300 lies in the copy's sector 1 at byte (300 % 256) * 2 = 88.
void RawImageBuilder::setFatCopy(int copy, int32_t cluster, uint32_t value) {
    int32_t perSector = shape_.fat32 ? 128 : 256;
    int32_t sector = fatStart() + copy * fatSectors_ + cluster / perSector;
    int offset = (cluster % perSector) * (shape_.fat32 ? 4 : 2);
    if (shape_.fat32) {
        putLe32(at(sector, offset), value);
    } else {
        putLe16(at(sector, offset), uint16_t(value));
    }
}

void RawImageBuilder::setFat(int32_t cluster, uint32_t value) {
    setFatCopy(0, cluster, value);
    setFatCopy(1, cluster, value);
}

void RawImageBuilder::chain(std::initializer_list<int32_t> clusters) {
    for (auto it = clusters.begin(); it != clusters.end(); ++it) {
        auto next = std::next(it);
        setFat(*it, next == clusters.end() ? endOfChain() : uint32_t(*next));
    }
}

void RawImageBuilder::chainRun(int32_t first, int32_t count) {
    // chainRun(5, 3) writes 5 to 6, 6 to 7 and the end mark in 7; a count of 0 writes nothing.
    for (int32_t k = 0; k < count; ++k) setFat(first + k, k + 1 == count ? endOfChain() : uint32_t(first + k + 1));
}

void RawImageBuilder::putBytes(int32_t cluster, int offset, std::span<const uint8_t> bytes) {
    // An offset may exceed one sector: slot 20 is byte 640, which is byte 128 of the cluster's
    // second sector.
    int32_t sector = firstSectorOf(cluster) + offset / SECTOR;
    std::copy(bytes.begin(), bytes.end(), at(sector, offset % SECTOR));
}

void RawImageBuilder::putSlot(int32_t cluster, int index, const Slot& slot) {
    putBytes(cluster, index * 32, slot);
}

void RawImageBuilder::putSlots(int32_t cluster, int firstIndex, std::span<const Slot> slots) {
    for (size_t k = 0; k < slots.size(); ++k) putSlot(cluster, firstIndex + int(k), slots[k]);
}

void RawImageBuilder::putDotEntries(int32_t cluster, int32_t parent) {
    putSlot(cluster, 0, dotSlot(cluster));
    putSlot(cluster, 1, dotDotSlot(parent));
}

// Overwrites slots already placed there, so fill first. For cluster 1 it still writes one
// cluster's length, not the whole root area.
void RawImageBuilder::fillCluster(int32_t cluster, uint8_t value) {
    std::vector<uint8_t> bytes(size_t(bytesPerCluster()), value);
    putBytes(cluster, 0, bytes);
}

void RawImageBuilder::applyTo(PartitionLayout& layout, DiskInfo& disk) const {
    int32_t totalSectors = int32_t(image_.size() / SECTOR);
    int32_t cylinders = totalSectors / (IMAGE_HEADS * IMAGE_SECTORS);
    disk.id = DiskId::bios(1);
    disk.cylinders = cylinders;
    disk.heads = IMAGE_HEADS;
    disk.sectorsPerTrack = IMAGE_SECTORS;
    disk.totalSectors = totalSectors;

    layout.args.cylinder = 0;
    layout.args.head = 1;
    // Sectors count from 1 within a track, so one reserved sector gives sector 2 of head 1,
    // absolute sector 64, the same as fatStart().
    layout.args.sector = shape_.reservedSectors + 1;
    layout.args.fatSizeArg = fatSectors_;
    layout.args.root = shape_.fat32 ? shape_.rootCluster : shape_.rootEntries;
    layout.args.clusterKB = shape_.sectorsPerCluster / 2;
    layout.computed.bytesPerCluster = bytesPerCluster();
    layout.computed.sectorsPerCluster = uint8_t(shape_.sectorsPerCluster);
    layout.computed.partitionStart = IMAGE_PARTITION_START;
    layout.computed.reservedSectors = shape_.reservedSectors;
    layout.computed.fatCount = 2;
    layout.computed.rootEntries = shape_.rootEntries;
    layout.computed.fatSizeSectors = fatSectors_;
    layout.options.fatCopy = FatCopy::first;
    layout.computed.clusterCount = shape_.clusters;
    layout.computed.lastCluster = lastCluster();
    layout.computed.fatStart = fatStart();
    layout.computed.secondFatStart = fatStart() + fatSectors_;
    layout.computed.rootDirStart = fatStart() + 2 * fatSectors_;
    layout.computed.rootDirSectors = shape_.rootEntries / 16;
    layout.computed.dataStart = firstSectorOf(2);
}

Slot dotSlot(int32_t cluster) { return shortSlot(".          ", 0x10, uint32_t(cluster)); }

Slot dotDotSlot(int32_t cluster) { return shortSlot("..         ", 0x10, uint32_t(cluster)); }

std::vector<Slot> longNameSlots(std::string_view name, std::string_view shortName11) {
    const uint8_t checksum = checksumOf(shortName11);
    std::u16string units(name.begin(), name.end());
    // Each slot carries 13 characters: a 20-character name gives two pieces, and an empty name
    // gives no slots.
    size_t pieces = (units.size() + 12) / 13;
    std::vector<Slot> slots;
    // Counts down because the last piece is stored first. For 20 characters the slots are 0x42
    // with characters 13 to 19, then 0x01 with 0 to 12.
    for (size_t k = pieces; k >= 1; --k) {
        uint8_t sequence = uint8_t(k | (k == pieces ? 0x40 : 0));
        slots.push_back(longNameSlot(sequence, std::u16string_view(units).substr((k - 1) * 13, 13), checksum));
    }
    return slots;
}

Slot deletedSlot(Slot slot) {
    slot[0] = 0xE5;
    return slot;
}

Slot garbageSlot(uint8_t seed) {
    Slot slot{};
    for (int i = 0; i < 32; ++i) slot[i] = uint8_t(seed * 37 + i * 11 + 0x41);
    // Set after the pattern, so that for every seed the slot has a plain file's attribute and not
    // that of a directory or long-name piece.
    slot[11] = 0x20;
    slot[20] = 0x7F;  // a high cluster word no partition reaches
    slot[21] = 0x7F;
    return slot;
}

}  // namespace salvor::test
