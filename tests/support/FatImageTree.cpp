/*
 * Reads directories and FAT chains straight from an image's bytes, using the layout the image
 * reports. Cluster numbers lead to entries in the FAT, the chain found there selects the bytes of
 * a directory, and those bytes are folded into short slots that carry their long names. The tree
 * walk builds on this from the root down, and path lookup then searches the finished walk without
 * touching the image. Nothing is cached, so each call sees the image as it is at that moment.
 */
#include "support/FatImageTree.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace salvor::test {

namespace {

constexpr uint32_t FAT16_END = 0xFFF8, FAT16_BAD = 0xFFF7;
// The top four bits of a FAT32 entry are reserved, so entries are masked to 28 bits before they
// are compared or followed.
constexpr uint32_t FAT32_MASK = 0x0FFFFFFF, FAT32_END = 0x0FFFFFF8, FAT32_BAD = 0x0FFFFFF7;
constexpr size_t MAX_TREE_DIRECTORIES = 100000;

bool isEnd(uint32_t entry, bool fat32) { return fat32 ? (entry & FAT32_MASK) >= FAT32_END : entry >= FAT16_END; }
bool isBad(uint32_t entry, bool fat32) { return fat32 ? (entry & FAT32_MASK) == FAT32_BAD : entry == FAT16_BAD; }

std::u16string longNamePiece(const std::array<uint8_t, 32>& slot) {
    // Byte offsets of the 13 UTF-16 units in a long-name slot. The gaps skip the attribute, type
    // and checksum bytes at 11 to 13 and the cluster field at 26.
    static constexpr int UNITS[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::u16string piece;
    for (int at : UNITS) piece.push_back(char16_t(slot[size_t(at)] | slot[size_t(at) + 1] << 8));
    return piece;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        // Dropping empty parts makes leading, trailing and doubled slashes harmless.
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

uint32_t ImageSlot::cluster() const {
    // The high word at offset 20 is used on FAT16 too, so it must be zero there. High word 1 and
    // low word 5 give 65541.
    return uint32_t(bytes[26] | bytes[27] << 8) | uint32_t(bytes[20] | bytes[21] << 8) << 16;
}

int32_t ImageSlot::size() const {
    return int32_t(uint32_t(bytes[28]) | uint32_t(bytes[29]) << 8 | uint32_t(bytes[30]) << 16 | uint32_t(bytes[31]) << 24);
}

bool ImageSlot::isNeverUsed() const {
    for (int i = 0; i < 8; ++i) {
        if (bytes[size_t(i)] != 0) return false;
    }
    return true;
}

std::string ImageSlot::shortName() const {
    auto trimmed = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    std::string name = trimmed(name8());
    std::string ext = trimmed(ext3());
    return ext.empty() ? name : name + "." + ext;
}

std::vector<uint32_t> FatImageTree::chain(uint32_t first, size_t bound) const {
    const FsLayout& layout = image_.layout();
    std::vector<uint32_t> clusters;
    uint32_t c = first;
    // Data clusters are numbered from 2, so the last valid one is clusterCount() + 1. A start of
    // 0, as an empty file has, gives an empty chain, and bound ends a chain that loops.
    while (c >= 2 && c < layout.clusterCount() + 2 && clusters.size() < bound) {
        clusters.push_back(c);
        uint32_t next = image_.fatEntry(c);
        if (next == 0 || isEnd(next, layout.fat32) || isBad(next, layout.fat32)) break;
        c = layout.fat32 ? next & FAT32_MASK : next;
    }
    return clusters;
}

std::vector<uint8_t> FatImageTree::rawDirectory(uint32_t firstCluster, bool followChain) const {
    const FsLayout& layout = image_.layout();
    // The FAT16 root is a fixed area outside the data clusters and has no chain. The number 1 can
    // stand for it because no data cluster bears it.
    if (firstCluster == 1 && !layout.fat32) {
        return image_.read(layout.rootDirectoryStart() * IMAGE_SECTOR, int64_t(layout.rootEntries) * 32);
    }
    std::vector<uint32_t> clusters = followChain ? chain(firstCluster) : std::vector<uint32_t>{firstCluster};
    std::vector<uint8_t> bytes;
    for (uint32_t c : clusters) {
        std::vector<uint8_t> piece = image_.read(layout.clusterSector(c) * IMAGE_SECTOR, layout.bytesPerCluster());
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

// Turns raw directory bytes into short slots. Deleted and never-used slots are kept, so callers
// must filter them.
static std::vector<ImageSlot> foldSlots(const std::vector<uint8_t>& raw) {
    std::vector<ImageSlot> slots;
    std::u16string pending;
    for (size_t at = 0; at + 32 <= raw.size(); at += 32) {
        ImageSlot slot;
        std::copy(raw.begin() + long(at), raw.begin() + long(at) + 32, slot.bytes.begin());
        if (slot.isLongNamePiece()) {
            if (slot.bytes[0] & 0x40) pending.clear();
            // Pieces are stored last part first, so each one goes in front of what is already
            // gathered. A 20-character name comes as characters 14 to 20, then 1 to 13.
            pending = longNamePiece(slot.bytes) + pending;
            continue;
        }
        // A name that fills its pieces exactly, such as one of 13 characters, has no end mark;
        // find then gives npos and substr keeps it whole.
        size_t end = pending.find(u'\0');
        slot.longName = pending.substr(0, end);
        pending.clear();
        slots.push_back(slot);
    }
    return slots;
}

std::vector<ImageSlot> FatImageTree::clusterSlots(uint32_t cluster) const { return foldSlots(rawDirectory(cluster, false)); }

std::vector<ImageSlot> FatImageTree::directorySlots(uint32_t firstCluster) const {
    return foldSlots(rawDirectory(firstCluster, true));
}

// Goes breadth first: children join the back of the queue, so parents precede their subdirectories
// in the result.
std::vector<ImageDirectory> FatImageTree::walk() const {
    std::vector<ImageDirectory> found;
    std::set<uint32_t> seen;
    ImageDirectory root;
    root.firstCluster = rootCluster();
    std::vector<ImageDirectory> pending{root};
    while (!pending.empty() && found.size() < MAX_TREE_DIRECTORIES) {
        ImageDirectory dir = pending.front();
        pending.erase(pending.begin());
        // A cluster reached twice is listed once, under the path that was queued first, which also
        // ends cycles.
        if (!seen.insert(dir.firstCluster).second) continue;
        dir.slots = directorySlots(dir.firstCluster);
        for (const ImageSlot& slot : dir.slots) {
            if (slot.isDeleted() || slot.isNeverUsed() || !slot.isDirectory() || slot.isDot() || slot.isDotDot()) continue;
            // Volume labels are no directories, and a cluster below 2 has no data to read.
            if ((slot.attr() & 0x08) != 0 || slot.cluster() < 2) continue;
            ImageDirectory child;
            child.firstCluster = slot.cluster();
            child.shortNames = dir.shortNames;
            child.shortNames.push_back(slot);
            pending.push_back(child);
        }
        found.push_back(dir);
    }
    return found;
}

// The result points into tree, which must outlive it. An empty path gives null, since the root has
// no slot of its own.
const ImageSlot* FatImageTree::find(const std::vector<ImageDirectory>& tree, const std::string& path) const {
    uint32_t directory = rootCluster();
    const ImageSlot* hit = nullptr;
    for (const std::string& part : splitPath(path)) {
        hit = nullptr;
        for (const ImageDirectory& dir : tree) {
            if (dir.firstCluster != directory) continue;
            for (const ImageSlot& slot : dir.slots) {
                if (slot.isDeleted() || slot.isNeverUsed()) continue;
                // The short name counts only for a slot without a long name; a file with both is
                // found by its long name alone. Case must match.
                if (utf8(slot.longName) == part || (slot.longName.empty() && slot.shortName() == part)) hit = &slot;
                if (hit) break;
            }
        }
        if (!hit) return nullptr;
        directory = hit->cluster();
    }
    return hit;
}

// Keeps the offset of each cluster beside its length, because a match must be turned back into a
// position in the image. name11 needs all 11 bytes, as a shorter one would match as a prefix.
std::optional<int64_t> FatImageTree::slotOffset(uint32_t directoryCluster, const std::string& name11) const {
    const FsLayout& layout = image_.layout();
    std::vector<std::pair<int64_t, int64_t>> pieces;  // byte offset and length
    if (directoryCluster == 1 && !layout.fat32) {
        pieces.emplace_back(layout.rootDirectoryStart() * IMAGE_SECTOR, int64_t(layout.rootEntries) * 32);
    } else {
        for (uint32_t c : chain(directoryCluster)) pieces.emplace_back(layout.clusterSector(c) * IMAGE_SECTOR, layout.bytesPerCluster());
    }
    for (const auto& [offset, length] : pieces) {
        std::vector<uint8_t> bytes = image_.read(offset, length);
        for (int64_t at = 0; at + 32 <= length; at += 32) {
            const bool sameName = std::equal(name11.begin(), name11.end(), bytes.begin() + at,
                                             [](char a, uint8_t b) { return uint8_t(a) == b; });
            if (sameName && (bytes[size_t(at) + 11] & 0x0F) != 0x0F) {
                return offset + at;
            }
        }
    }
    return std::nullopt;
}

FatImageTree::FatCounts FatImageTree::countFat() const {
    const FsLayout& layout = image_.layout();
    const int width = layout.fat32 ? 4 : 2;
    std::vector<uint8_t> fat = image_.read(layout.fatStart() * IMAGE_SECTOR, int64_t(layout.fatSectors) * IMAGE_SECTOR);
    FatCounts counts;
    // Entries 0 and 1 describe no cluster, so counting starts at entry 2. A file of three clusters
    // adds two links and one chain end.
    for (size_t at = size_t(2 * width); at + size_t(width) <= fat.size(); at += size_t(width)) {
        uint32_t entry = fat[at] | fat[at + 1] << 8;
        if (layout.fat32) entry |= uint32_t(fat[at + 2]) << 16 | uint32_t(fat[at + 3]) << 24;
        if (entry == 0 || isBad(entry, layout.fat32)) continue;
        if (isEnd(entry, layout.fat32)) {
            ++counts.chainEnds;
        } else {
            ++counts.links;
        }
    }
    return counts;
}

std::u16string utf16(const std::string& utf8Text) {
    std::u16string out;
    for (size_t i = 0; i < utf8Text.size();) {
        uint8_t b = uint8_t(utf8Text[i]);
        uint32_t cp = b;
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // The mask strips the length bits of the lead byte. For C3 A9, 0x03 is shifted left by six
        // and joined with 0x29, giving U+00E9.
        if (extra) cp = b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + size_t(k) < utf8Text.size(); ++k) cp = cp << 6 | (uint8_t(utf8Text[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        if (cp >= 0x10000) {
            // Code points above the 16-bit range become a surrogate pair: U+1F600 leaves 0xF600,
            // which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string utf8(const std::u16string& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size()) {
            // Joins a surrogate pair and steps past its second half: D83D and DE00 give U+1F600
            // again. A high surrogate at the very end is encoded alone, in three bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | cp >> 6));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | cp >> 12));
            out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | cp >> 18));
            out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace salvor::test
