// Searches over images made by mkfs.fat and filled by mtools, boot sector and
// partition table wiped: every directory and entry of the tree written must
// come back, line for line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ExpectedSearchLog.h"
#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"

namespace salvor::test {
namespace {

struct WrittenFile {
    std::string path;  // below the root, "/" separated, long names as written
    size_t size;
    std::string when;
};

uint16_t fatDate(const std::string& when) {
    int y = std::stoi(when.substr(0, 4)), m = std::stoi(when.substr(5, 2)), d = std::stoi(when.substr(8, 2));
    return uint16_t((y - 1980) << 9 | m << 5 | d);
}

uint16_t fatTime(const std::string& when) {
    int h = std::stoi(when.substr(11, 2)), m = std::stoi(when.substr(14, 2)), s = std::stoi(when.substr(17, 2));
    return uint16_t(h << 11 | m << 5 | s / 2);
}

std::string contentOf(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char(seed + i % 23);
    return s;
}

/// Writes the files (and their directories, dated like their first file) on
/// the host and copies them into the image's root.
void writeTree(MkfsImage& image, const std::string& hostRoot, const std::vector<WrittenFile>& files,
               const std::vector<std::pair<std::string, std::string>>& directories) {
    HostTree tree(hostRoot);
    for (const auto& [dir, when] : directories) ASSERT_TRUE(tree.directory(dir, when)) << dir;
    for (const WrittenFile& f : files) ASSERT_TRUE(tree.file(f.path, contentOf(f.size, 'A'), f.when)) << f.path;
    // Creating files stamps their directories; stamp them again.
    for (const auto& [dir, when] : directories) ASSERT_TRUE(tree.touch(dir, when)) << dir;
    std::vector<std::string> top;
    for (const auto& [dir, when] : directories) {
        if (dir.find('/') == std::string::npos) top.push_back(dir);
    }
    for (const WrittenFile& f : files) {
        if (f.path.find('/') == std::string::npos) top.push_back(f.path);
    }
    for (const std::string& name : top) ASSERT_TRUE(image.copyIn(tree.pathOf(name), "::")) << image.error();
}

/// The tree read back from the intact image holds what was written: the
/// facts the expected log takes from the image are those of this tree.
void expectTreeAsWritten(const FatImageTree& reader, const std::vector<WrittenFile>& files,
                         const std::vector<std::pair<std::string, std::string>>& directories) {
    const std::vector<ImageDirectory> tree = reader.walk();
    EXPECT_EQ(tree.size(), directories.size() + 1) << "directories reached from the root";
    for (const WrittenFile& f : files) {
        const ImageSlot* slot = reader.find(tree, f.path);
        ASSERT_NE(slot, nullptr) << f.path;
        EXPECT_EQ(slot->size(), int32_t(f.size)) << f.path;
        EXPECT_EQ(slot->date(), fatDate(f.when)) << f.path;
        EXPECT_EQ(slot->time(), fatTime(f.when)) << f.path;
    }
    for (const auto& [dir, when] : directories) {
        const ImageSlot* slot = reader.find(tree, dir);
        ASSERT_NE(slot, nullptr) << dir;
        EXPECT_TRUE(slot->isDirectory()) << dir;
        EXPECT_EQ(slot->date(), fatDate(when)) << dir;
    }
}

// ------------------------------------------------------------------ layouts

struct LayoutCase {
    const char* name;
    int fatBits;
    int32_t sectorsPerCluster;
    DiskShape disk;
    int64_t partitionStart;
};

const LayoutCase LAYOUTS[] = {
    {"FAT16, 512-byte clusters, partition at sector 63", 16, 1, {1, 255, 63}, 63},
    {"FAT16, 2 KB clusters, partition at a cylinder boundary", 16, 4, {3, 255, 63}, 16065},
    {"FAT16, 4 KB clusters, 16 heads from SALVOR_GEOMETRY1", 16, 8, {40, 16, 63}, 63},
    {"FAT16, 32 KB clusters, partition at sector 63", 16, 64, {17, 255, 63}, 63},
    // mtools takes a FAT32 file system of fewer than 65525 clusters for FAT16.
    {"FAT32, 512-byte clusters, partition at sector 63", 32, 1, {5, 255, 63}, 63},
    {"FAT32, 2 KB clusters, partition at sector 63", 32, 4, {17, 255, 63}, 63},
    {"FAT32, 4 KB clusters, partition at a cylinder boundary", 32, 8, {35, 255, 63}, 16065},
    {"FAT32, 32 KB clusters, partition at sector 63", 32, 64, {265, 255, 63}, 63},
};

TEST(SearchImages, EveryLayoutGivesBackTheTreeLineForLine) {
    for (const LayoutCase& c : LAYOUTS) {
        SCOPED_TRACE(c.name);
        TempDirectory temp("salvor-layout");
        const int32_t bytesPerCluster = c.sectorsPerCluster * 512;
        const std::vector<std::pair<std::string, std::string>> directories = {
            {"DIR1", "2019-05-06 07:08:10"},
            {"DIR1/SUB", "2018-11-12 13:14:16"},
            {"Mixed Case Dir", "2017-01-02 03:04:06"},
        };
        const std::vector<WrittenFile> files = {
            {"ROOTFILE.TXT", 10, "2020-02-29 23:58:58"},
            {"DIR1/file one.txt", 1000, "2021-03-04 05:06:08"},
            {"DIR1/SUB/DATA.BIN", size_t(3 * bytesPerCluster - 100), "2022-12-31 12:00:00"},
            {"DIR1/SUB/EXACT.BIN", size_t(2 * bytesPerCluster), "2022-12-31 12:00:02"},
            {"Mixed Case Dir/EMPTY.TXT", 0, "2016-06-06 06:06:06"},
        };
        std::string error;
        MkfsRequest request{c.fatBits, c.sectorsPerCluster, c.disk, c.partitionStart};
        std::optional<MkfsImage> image = MkfsImage::create(temp / "disk.img", request, error);
        ASSERT_TRUE(image) << error;
        writeTree(*image, temp / "tree", files, directories);
        FatImageTree reader(*image);
        expectTreeAsWritten(reader, files, directories);
        ExpectedSearchLog expected(*image, reader, 437);
        expected.addTree();
        ASSERT_TRUE(image->damage());

        TempDirectory work("salvor-run");
        SalvorRun run = runSalvorSearch(*image, work.path());
        EXPECT_EQ(run.child.exitStatus, 0) << run.child.output;
        ASSERT_TRUE(run.searchLog) << run.child.output;
        EXPECT_EQ(firstDifference(*run.searchLog, expected.text()), "");
    }
}

}  // namespace
}  // namespace salvor::test
