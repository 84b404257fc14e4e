/*
 * Builds a dated tree on the host, copies it into a FAT image and compares what a reader finds
 * there with what was written. imageWithTree creates the image and hands it to writeTree; either
 * step can fail, and the reason then comes back in error. Times travel as text and are cut at
 * fixed columns, so fatDate, fatTime and utcSeconds need the full form with leading zeros.
 */
#include "support/TreeFixtures.h"

#include <ctime>

namespace salvor::test {

// Packs years since 1980 into the bits from 9 up, the month into bits 5 to 8 and the day into bits
// 0 to 4. 2004-05-06 gives 24 << 9 | 5 << 5 | 6 = 0x30A6. Seven bits hold the year, so it must lie
// in 1980 to 2107.
uint16_t fatDate(const std::string& when) {
    int y = std::stoi(when.substr(0, 4)), m = std::stoi(when.substr(5, 2)), d = std::stoi(when.substr(8, 2));
    return uint16_t((y - 1980) << 9 | m << 5 | d);
}

uint16_t fatTime(const std::string& when) {
    int h = std::stoi(when.substr(11, 2)), m = std::stoi(when.substr(14, 2)), s = std::stoi(when.substr(17, 2));
    // Seconds are kept in steps of two, so an odd second is rounded down: 13:45:30 gives 13 << 11
    // | 45 << 5 | 15 = 0x6DAF.
    return uint16_t(h << 11 | m << 5 | s / 2);
}

int64_t utcSeconds(const std::string& when) {
    std::tm t{};
    t.tm_year = std::stoi(when.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(when.substr(5, 2)) - 1;
    t.tm_mday = std::stoi(when.substr(8, 2));
    t.tm_hour = std::stoi(when.substr(11, 2));
    t.tm_min = std::stoi(when.substr(14, 2));
    t.tm_sec = std::stoi(when.substr(17, 2));
    // timegm reads the fields as UTC; mktime would shift the result by the host's time zone.
    return int64_t(timegm(&t));
}

std::string contentOf(size_t size) {
    std::string s(size, '\0');
    // The period of 23 does not divide a sector or cluster size, so neighbours differ: byte 512 is
    // 'G' (512 % 23 = 6) and byte 2048 is 'B'.
    for (size_t i = 0; i < size; ++i) s[i] = char('A' + i % 23);
    return s;
}

MkfsRequest treeDiskRequest(int fatBits, TreeDisk disk) {
    const bool fat32 = fatBits == 32;
    // FAT32 needs at least 65525 clusters, hence the extra cylinders: at one sector per cluster,
    // 70 * 16 * 63 gives 70560 sectors.
    const DiskShape shape = disk == TreeDisk::narrow ? DiskShape{fat32 ? 70 : 20, 16, 63} : DiskShape{fat32 ? 5 : 2, 255, 63};
    return MkfsRequest{fatBits, fat32 ? 1 : 4, shape, 63};
}

std::optional<MkfsImage> imageWithTree(const std::string& path, const MkfsRequest& request,
                                       const std::string& hostRoot, const WrittenTree& tree, std::string& error) {
    std::optional<MkfsImage> image = MkfsImage::create(path, request, error);
    if (!image || !writeTree(*image, hostRoot, tree, error)) return std::nullopt;
    return image;
}

std::optional<MkfsImage> imageWithTree(const std::string& path, int fatBits, TreeDisk disk,
                                       const std::string& hostRoot, const WrittenTree& tree, std::string& error) {
    return imageWithTree(path, treeDiskRequest(fatBits, disk), hostRoot, tree, error);
}

bool writeTree(MkfsImage& image, const std::string& hostRoot, const WrittenTree& tree, std::string& error) {
    HostTree host(hostRoot);
    for (const TreeDirectory& d : tree.directories) {
        if (!host.directory(d.path, d.when)) return error = "cannot make " + d.path, false;
    }
    for (const TreeFile& f : tree.files) {
        if (!host.file(f.path, contentOf(f.size), f.when)) return error = "cannot write " + f.path, false;
    }
    // Creating files stamps their directories; stamp them again.
    for (const TreeDirectory& d : tree.directories) host.touch(d.path, d.when);
    std::vector<std::string> top;
    for (const TreeDirectory& d : tree.directories) {
        // A path with a slash goes in with its top-level directory; copied by itself it would land
        // in the root.
        if (d.path.find('/') == std::string::npos) top.push_back(d.path);
    }
    for (const TreeFile& f : tree.files) {
        if (f.path.find('/') == std::string::npos) top.push_back(f.path);
    }
    for (const std::string& name : top) {
        if (!image.copyIn(host.pathOf(name), "::")) return error = image.error(), false;
    }
    return true;
}

std::string treeDifference(const FatImageTree& reader, const WrittenTree& tree) {
    const std::vector<ImageDirectory> found = reader.walk();
    // The walk counts the root too, which the written tree does not list, hence the 1 added.
    if (found.size() != tree.directories.size() + 1) {
        return std::to_string(found.size()) + " directories reached from the root, " +
               std::to_string(tree.directories.size() + 1) + " written";
    }
    for (const TreeFile& f : tree.files) {
        const ImageSlot* slot = reader.find(found, f.path);
        if (!slot) return f.path + " not found";
        if (slot->size() != int32_t(f.size)) return f.path + ": size " + std::to_string(slot->size());
        if (slot->date() != fatDate(f.when) || slot->time() != fatTime(f.when)) return f.path + ": other time";
    }
    for (const TreeDirectory& d : tree.directories) {
        const ImageSlot* slot = reader.find(found, d.path);
        if (!slot || !slot->isDirectory()) return d.path + " not found";
        if (slot->date() != fatDate(d.when) || slot->time() != fatTime(d.when)) return d.path + ": other time";
    }
    return {};
}

// Only names directly in the start directory count: salvor-report-2.txt does,
// sub/salvor-report.txt and salvor-report.log do not. The map is matched by its prefix alone, so a
// suffix after .map is accepted.
bool addedByTheCopyRun(const std::string& relativePath) {
    if (relativePath.find('/') != std::string::npos) return false;
    const bool report = relativePath.rfind("salvor-report", 0) == 0 && relativePath.size() >= 4 &&
                        relativePath.compare(relativePath.size() - 4, 4, ".txt") == 0;
    return report || relativePath.rfind("salvor-needed.map", 0) == 0;
}

}  // namespace salvor::test
