#pragma once
// Disk images for end-to-end tests: a sparse image file of whole cylinders
// (and a partial last one when asked for) with one FAT16 or FAT32 partition
// made by mkfs.fat, filled with mtools, then damaged the way the program
// expects to find it (boot sector, its FAT32 backup and the partition table
// wiped).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace salvor::test {

constexpr int64_t IMAGE_SECTOR = 512;

struct DiskShape {
    int32_t cylinders = 1;
    int32_t heads = 255;
    int32_t sectorsPerTrack = 63;
    int32_t partialCylinderSectors = 0;  // sectors past the last whole cylinder
    int64_t wholeCylinderSectors() const { return int64_t(cylinders) * heads * sectorsPerTrack; }
    int64_t totalSectors() const { return wholeCylinderSectors() + partialCylinderSectors; }
    /// The value of SALVOR_GEOMETRY<n> that gives this shape.
    std::string geometryText() const { return std::to_string(heads) + "," + std::to_string(sectorsPerTrack); }
};

/// The file system as mkfs.fat laid it out, read from its boot sector before
/// any damage.
struct FsLayout {
    bool fat32 = false;
    int64_t partitionStart = 0;  // absolute sector of the boot sector
    int32_t reservedSectors = 0;
    int32_t fatSectors = 0;
    int32_t rootEntries = 0;  // 0 for FAT32
    int32_t sectorsPerCluster = 0;
    uint32_t rootCluster = 0;  // FAT32
    int64_t totalSectors = 0;  // of the file system

    int64_t fatStart() const { return partitionStart + reservedSectors; }
    int64_t rootDirectoryStart() const { return fatStart() + 2 * int64_t(fatSectors); }
    int64_t dataStart() const { return rootDirectoryStart() + rootEntries / 16; }
    int64_t clusterSector(uint32_t cluster) const { return dataStart() + int64_t(cluster - 2) * sectorsPerCluster; }
    int32_t bytesPerCluster() const { return sectorsPerCluster * int32_t(IMAGE_SECTOR); }
    /// Clusters of the data area, as the file system counts them.
    uint32_t clusterCount() const { return uint32_t((totalSectors - (dataStart() - partitionStart)) / sectorsPerCluster); }
};

/// The numbers a user types for a search: where the first FAT begins, its
/// size, the cluster size and the root.
struct SearchNumbers {
    int32_t cylinder = 0;
    int32_t head = 0;
    int32_t sector = 0;
    int32_t fatSize = 0;
    int32_t clusterKB = 0;  // 0 for 512-byte clusters
    int32_t root = 0;       // root entries (FAT16) or root cluster (FAT32)
    /// The six words after the disk number.
    std::vector<std::string> words() const;
};

struct MkfsRequest {
    int fatBits = 16;
    int32_t sectorsPerCluster = 4;
    DiskShape disk;
    int64_t partitionStart = 63;   // any sector: the search numbers name the FAT's own track
    int64_t partitionSectors = 0;  // 0: up to the end of the disk
    int32_t rootEntries = 512;     // FAT16 only
    /// Makes the file system on the image already at the path (a second
    /// partition), leaving the rest of it as it is.
    bool onExistingImage = false;
};

class MkfsImage {
public:
    /// Makes the image at path (replacing a file there). Nothing on failure,
    /// with the tools' output in error.
    static std::optional<MkfsImage> create(const std::string& path, const MkfsRequest& request, std::string& error);

    const std::string& path() const { return path_; }
    const DiskShape& disk() const { return disk_; }
    const FsLayout& layout() const { return layout_; }
    SearchNumbers numbers() const;

    /// An mtools command on the intact file system, for example {"mmd",
    /// "::DOCS"}; "-i image@@offset" is put after the command name. Dates are
    /// UTC; the host names are UTF-8. False with the tool's output in error().
    bool mtools(const std::vector<std::string>& command);
    /// mcopy -s -m: copies host files or trees with their modification times.
    bool copyIn(const std::string& hostPath, const std::string& target);
    const std::string& error() const { return error_; }

    std::vector<uint8_t> read(int64_t offset, int64_t length) const;
    bool write(int64_t offset, std::span<const uint8_t> bytes);
    uint32_t fatEntry(uint32_t cluster) const;
    /// Sets the entry in both FAT copies.
    bool setFatEntry(uint32_t cluster, uint32_t value);

    /// Wipes the partition table, the boot sector and (FAT32) its backup.
    bool damage();

private:
    MkfsImage(std::string path, DiskShape disk, FsLayout layout) : path_(std::move(path)), disk_(disk), layout_(layout) {}
    std::string path_;
    DiskShape disk_;
    FsLayout layout_;
    std::string error_;
};

/// A host tree for mcopy: directories and files with exact modification
/// times (UTC), created below a root directory.
class HostTree {
public:
    explicit HostTree(std::string root);
    const std::string& root() const { return root_; }
    /// "2021-03-04 05:06:08" in UTC; seconds are kept even, as FAT keeps them.
    bool directory(const std::string& relative, const std::string& when);
    bool file(const std::string& relative, const std::string& content, const std::string& when);
    /// Sets a time again (after files were created inside a directory).
    bool touch(const std::string& relative, const std::string& when);
    std::string pathOf(const std::string& relative) const { return root_ + "/" + relative; }

private:
    std::string root_;
};

/// A fresh directory below the system's temporary directory; removed by the destructor.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& prefix);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// The whole content of a file, or nothing.
std::optional<std::string> readWholeFile(const std::string& path);

}  // namespace salvor::test
