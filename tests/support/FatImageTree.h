#pragma once
// Reads the tree of an image made by MkfsImage through the layout mkfs.fat
// recorded, the way an intact file system is read: from the root down. End-
// to-end tests take the facts that mtools decided (short names, clusters,
// chains) from here and compare them with the tree they wrote.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/MkfsImage.h"

namespace salvor::test {

/// One 32-byte slot and the long name that the pieces before it spell.
struct ImageSlot {
    std::array<uint8_t, 32> bytes{};
    std::u16string longName;  // up to the end mark; empty without pieces

    std::string name8() const { return std::string(bytes.begin(), bytes.begin() + 8); }
    std::string ext3() const { return std::string(bytes.begin() + 8, bytes.begin() + 11); }
    uint8_t attr() const { return bytes[11]; }
    uint32_t cluster() const;
    int32_t size() const;
    uint16_t time() const { return uint16_t(bytes[22] | bytes[23] << 8); }
    uint16_t date() const { return uint16_t(bytes[24] | bytes[25] << 8); }
    bool isLongNamePiece() const { return (attr() & 0x0F) == 0x0F; }
    bool isDeleted() const { return bytes[0] == 0xE5; }
    bool isNeverUsed() const;
    bool isDirectory() const { return (attr() & 0x10) != 0; }
    bool isDot() const { return name8() == ".       "; }
    bool isDotDot() const { return name8() == "..      "; }
    /// NAME.EXT as raw bytes, without the dot when the extension is blank.
    std::string shortName() const;
};

struct ImageDirectory {
    uint32_t firstCluster = 0;  // 1 for the FAT16 root area
    std::vector<ImageSlot> shortNames;  // the entries naming it, from the root down; empty for the root
    std::vector<ImageSlot> slots;       // every short slot along its chain (pieces folded into longName)
};

class FatImageTree {
public:
    explicit FatImageTree(const MkfsImage& image) : image_(image) {}

    /// The clusters of a chain until its end mark; stops at a free, bad or
    /// out-of-range entry and after bound clusters.
    std::vector<uint32_t> chain(uint32_t first, size_t bound = 1 << 20) const;
    /// The short slots of one cluster only (1: the FAT16 root area).
    std::vector<ImageSlot> clusterSlots(uint32_t cluster) const;
    /// The short slots of a directory along its chain.
    std::vector<ImageSlot> directorySlots(uint32_t firstCluster) const;
    /// The root and every directory reached from it, in the order found.
    std::vector<ImageDirectory> walk() const;
    /// The slot a host-style path ("DOCS/Résumé.txt", long or short names)
    /// names, searched from the root.
    const ImageSlot* find(const std::vector<ImageDirectory>& tree, const std::string& path) const;
    /// The slots found point into the walk, so a walk that is gone before they are read is refused.
    const ImageSlot* find(std::vector<ImageDirectory>&& tree, const std::string& path) const = delete;

    /// The byte offset in the image of the short slot named name11 (8 + 3
    /// bytes, blank-padded) in a directory; nothing when it is not there.
    std::optional<int64_t> slotOffset(uint32_t directoryCluster, const std::string& name11) const;

    struct FatCounts {
        int32_t chainEnds = 0;
        int32_t links = 0;
    };
    /// End marks and next-cluster entries of one whole FAT copy.
    FatCounts countFat() const;

    uint32_t rootCluster() const { return image_.layout().fat32 ? image_.layout().rootCluster : 1; }

private:
    std::vector<uint8_t> rawDirectory(uint32_t firstCluster, bool followChain) const;
    const MkfsImage& image_;
};

/// UTF-8 to UTF-16 and back, for long names.
std::u16string utf16(const std::string& utf8);
std::string utf8(const std::u16string& units);

}  // namespace salvor::test
