#pragma once
// A tree of directories and files with exact dates, written on the host and
// copied into an MkfsImage, and the check that the image holds it as written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"

namespace salvor::test {

struct TreeFile {
    std::string path;  // below the root, "/" separated, long names as written
    size_t size;
    std::string when;  // UTC, "YYYY-MM-DD HH:MM:SS", even seconds
};

struct TreeDirectory {
    std::string path;
    std::string when;
};

struct WrittenTree {
    std::vector<TreeDirectory> directories;  // parents before children
    std::vector<TreeFile> files;
};

uint16_t fatDate(const std::string& when);
/// The moment of a "YYYY-MM-DD HH:MM:SS" in UTC, in seconds since the epoch.
int64_t utcSeconds(const std::string& when);
uint16_t fatTime(const std::string& when);
/// Deterministic file content of a size.
std::string contentOf(size_t size);

/// Writes the tree below hostRoot and copies its top-level entries into the
/// image's root with their times. False with the reason in error.
bool writeTree(MkfsImage& image, const std::string& hostRoot, const WrittenTree& tree, std::string& error);

/// The two disks the tree tests make, for FAT16 (2 KB clusters) and FAT32
/// (512-byte clusters): narrow has 16 heads (20 or 70 cylinders), wide 255
/// heads (2 or 5 cylinders); the partition starts at sector 63.
enum class TreeDisk { narrow, wide };
MkfsRequest treeDiskRequest(int fatBits, TreeDisk disk);
/// A new image at path made as requested, with the tree written into it (on
/// the host below hostRoot); nothing with the reason in error.
std::optional<MkfsImage> imageWithTree(const std::string& path, const MkfsRequest& request,
                                       const std::string& hostRoot, const WrittenTree& tree, std::string& error);
/// The same on one of the two tree disks.
std::optional<MkfsImage> imageWithTree(const std::string& path, int fatBits, TreeDisk disk,
                                       const std::string& hostRoot, const WrittenTree& tree, std::string& error);

/// A file a copy run adds to its start directory beside the copies (its
/// report, the map of what is still needed): no part of a restored tree.
bool addedByTheCopyRun(const std::string& relativePath);

/// Empty when every written directory and file is found in the intact image
/// with its size and date, and nothing else hangs below the root; else what differs.
std::string treeDifference(const FatImageTree& reader, const WrittenTree& tree);

}  // namespace salvor::test
