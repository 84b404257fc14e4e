// A disk seldom ends at a whole cylinder. Read by sector number, its last
// partial cylinder is part of the partition: files there are listed and
// restored like any other.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

// Places a small tree behind a large filler so that its first clusters land past the last whole
// cylinder, then has the program list, copy and locate it there. Both tests get their disk from
// tailImage, which fills, writes, deletes the filler, checks the placement and damages the image
// last. An empty result from it means that a failure is already recorded, and the tests stop on
// it. One test then feeds a search log to a copy run, the other compares the locate table with a
// search.
const WrittenTree TAIL = {
    {{"END", "2021-06-07 08:09:10"}},
    {
        {"END/LAST.TXT", 3000, "2021-06-07 08:09:12"},
        {"END/Long name at the end.bin", 5000, "2021-06-07 08:09:14"},
        {"TAIL.TXT", 700, "2021-06-07 08:09:16"},
    },
};

struct EndCase {
    int fatBits;
    int32_t sectorsPerCluster;
    DiskShape disk;  // 16 heads of 63 sectors: 1008 sectors a cylinder
};

class DiskEnd : public ::testing::TestWithParam<EndCase> {};

// Pins the child to UTC, so that restored times can be compared with utcSeconds whatever zone the
// host is in.
ChildOptions utc() {
    ChildOptions options;
    options.env["TZ"] = "UTC";
    return options;
}

/// A file that takes every cluster but a few, so that what is written after
/// it lies at the end of the partition; deleted again afterwards.
bool fillAllButTheLastClusters(MkfsImage& image, const std::string& hostRoot, int32_t spare) {
    const FsLayout& layout = image.layout();
    // On FAT32 the root directory takes a cluster of the data area itself, hence one less. The
    // spare clusters must hold the whole tree: at 512 bytes a cluster it needs 1 for END and 6 +
    // 10 + 2 for the files, 19 of the 24; at 2048 bytes it needs 7.
    const int64_t clusters = int64_t(layout.clusterCount()) - (layout.fat32 ? 1 : 0) - spare;
    HostTree host(hostRoot);
    return host.file("FILLER.BIN", std::string(size_t(clusters * layout.bytesPerCluster()), 'F'),
                     "2020-01-01 00:00:00") &&
           image.copyIn(host.pathOf("FILLER.BIN"), "::");
}

/// The tree written after a filler, so that it lies in the partial cylinder;
/// then the image damaged.
std::optional<MkfsImage> tailImage(const ScratchDirectory& temp, const EndCase& c) {
    std::string error;
    std::optional<MkfsImage> image =
        MkfsImage::create(temp / "disk.img", MkfsRequest{c.fatBits, c.sectorsPerCluster, c.disk, 63}, error);
    EXPECT_TRUE(image) << error;
    if (!image) return std::nullopt;
    EXPECT_TRUE(fillAllButTheLastClusters(*image, temp / "filler", 24)) << image->error();
    EXPECT_TRUE(writeTree(*image, temp / "tree", TAIL, error)) << error;
    // Deleting the filler frees the clusters before the tree but moves nothing, so the tree stays
    // at the end.
    EXPECT_TRUE(image->mtools({"mdel", "::FILLER.BIN"})) << image->error();
    FatImageTree reader(*image);
    EXPECT_EQ(treeDifference(reader, TAIL), "");
    const auto dirs = reader.walk();
    for (const char* path : {"END", "END/LAST.TXT", "END/Long name at the end.bin", "TAIL.TXT"}) {
        const ImageSlot* slot = reader.find(dirs, path);
        if (!slot) {
            ADD_FAILURE() << path << " not written";
            return std::nullopt;
        }
        EXPECT_GE(image->layout().clusterSector(slot->cluster()), c.disk.wholeCylinderSectors())
            << path << " must lie in the partial cylinder";
    }
    EXPECT_TRUE(image->damage());
    // The EXPECT checks let the function run on, since gtest's ASSERT forms cannot be used where a
    // value is returned. Here their failures become an empty result.
    if (::testing::Test::HasFailure()) return std::nullopt;
    return image;
}

TEST_P(DiskEnd, FilesInTheLastPartialCylinderAreListedAndRestored) {
    ScratchDirectory temp("salvor-diskend");
    std::optional<MkfsImage> image = tailImage(temp, GetParam());
    ASSERT_TRUE(image);
    FatImageTree reader(*image);
    ScratchDirectory work("salvor-diskend-run");
    SalvorRun search = runSalvorSearch(*image, work.path(), 437, {}, utc());
    ASSERT_EQ(search.child.exitStatus, 0) << search.child.output;
    ASSERT_TRUE(search.searchLog);
    EXPECT_EQ(search.searchLog->find("Err"), std::string::npos) << *search.searchLog;
    EXPECT_EQ(search.searchLog->find("reduced due to end of disk"), std::string::npos) << *search.searchLog;

    const fs::path target = work / "restored";
    fs::create_directories(target);
    std::ofstream(target / "salv.txt", std::ios::binary) << *search.searchLog;
    SalvorRun copy = runSalvor(*image, target, {std::to_string(reader.rootCluster()), "tree"}, utc());
    ASSERT_EQ(copy.child.exitStatus, 0) << copy.child.output;
    EXPECT_FALSE(fs::exists(target / "SALVOR.LOG")) << readWholeFile(target / "SALVOR.LOG").value_or("");
    for (const TreeFile& f : TAIL.files) {
        EXPECT_EQ(readWholeFile(target / f.path), contentOf(f.size)) << f.path;
        struct stat info {};
        ASSERT_EQ(::stat((target / f.path).c_str(), &info), 0) << f.path;
        // FAT keeps write times in steps of two seconds. The times in TAIL have even seconds, so
        // an exact match can be asked for.
        EXPECT_EQ(int64_t(info.st_mtime), utcSeconds(f.when)) << f.path;
    }
}

TEST_P(DiskEnd, LocateCountsTheDirectoriesThereAndTheSizeTheSearchGives) {
    ScratchDirectory temp("salvor-diskend");
    std::optional<MkfsImage> image = tailImage(temp, GetParam());
    ASSERT_TRUE(image);
    ScratchDirectory work("salvor-diskend-locate");
    SalvorRun locate = runSalvor(*image, work.path(), {"locate", "1"}, utc());
    ASSERT_EQ(locate.child.exitStatus, 0) << locate.child.output;
    const size_t command = locate.child.output.find("\nSALVOR_GEOMETRY1=");
    ASSERT_NE(command, std::string::npos) << locate.child.output;
    // The table row is the line before the command, and command stands on the newline that ends
    // it. If the row opens the output, rfind gives npos and the + 1 wraps to 0.
    const size_t lineStart = locate.child.output.rfind('\n', command - 1) + 1;
    const std::string line = locate.child.output.substr(lineStart, command - lineStart);
    // Columns: FAT place 12, FAT size 6, cluster KB 3, root 7, FAT sectors 6 + 6, heads 6 + 6, date 7, MB 7.
    ASSERT_EQ(line.size(), 66u) << line;
    // The columns before this one add up to 12 + 6 + 3 + 7 + 6 + 6 = 40; the MB column read
    // further down starts at 40 + 6 + 6 + 7 = 59.
    EXPECT_EQ(line.substr(40, 6), "     1") << line << ": END, whose head lies past the last cylinder, fits";
    EXPECT_EQ(line.substr(46, 6), "     0") << line;

    SalvorRun search = runSalvorSearch(*image, work.path(), 437, {}, utc());
    ASSERT_TRUE(search.searchLog) << search.child.output;
    const std::string sizeLine = "Assumed partition size (MB):";
    const size_t at = search.searchLog->find(sizeLine);
    ASSERT_NE(at, std::string::npos);
    // Takes the text between the label and the carriage return. std::stoi skips leading blanks, so
    // the padding may differ from the table's.
    const std::string mb = search.searchLog->substr(at + sizeLine.size(), search.searchLog->find('\r', at) - at - sizeLine.size());
    EXPECT_EQ(std::stoi(mb), std::stoi(line.substr(59, 7))) << line << "\n" << mb;
}

// Both disks end 700 sectors into a cylinder of 1008: after 40 * 1008 = 40320 and after 70 * 1008
// = 70560. The second must be this large because a FAT32 needs at least 65525 clusters, here of
// one sector.
INSTANTIATE_TEST_SUITE_P(FileSystems, DiskEnd,
                         ::testing::Values(EndCase{16, 4, {40, 16, 63, 700}}, EndCase{32, 1, {70, 16, 63, 700}}),
                         [](const ::testing::TestParamInfo<EndCase>& param) {
                             return "Fat" + std::to_string(param.param.fatBits);
                         });

}  // namespace
}  // namespace salvor::test
