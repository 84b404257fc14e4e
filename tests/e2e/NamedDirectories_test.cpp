// Directories that the scan cannot see: one whose first cluster the mapfile
// marks as not rescued is named with its path, and one whose dot entries
// some tool wrote after other entries is listed through the entry that names
// it, its subdirectory gets its full path through it, and a copy with the
// twin restores it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/FatImageTree.h"
#include "support/MapfileText.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

const WrittenTree TREE = {
    {
        {"Rezepte", "2020-01-02 03:04:06"},
        {"Rezepte/Suppen", "2020-01-03 03:04:06"},
        {"Rezepte/Kuchen", "2020-01-04 03:04:06"},
        {"Rezepte/Kuchen/TORTE", "2020-01-05 03:04:06"},
    },
    {
        {"Rezepte/Suppen/ERBSEN.TXT", 1500, "2020-02-01 10:00:00"},
        {"Rezepte/Suppen/LINSEN.TXT", 900, "2020-02-01 10:00:02"},
        {"Rezepte/Kuchen/APFEL.TXT", 2500, "2020-02-02 10:00:00"},
        {"Rezepte/Kuchen/BIRNE.TXT", 300, "2020-02-02 10:00:02"},
        {"Rezepte/Kuchen/TORTE/SAHNE.TXT", 5000, "2020-02-03 10:00:00"},
        {"Brot.txt", 100, "2020-02-04 10:00:00"},
    },
};

// The parameter is the FAT width. SetUp runs one search over the prepared image; the tests then
// check its screen, log and twin, or feed log and twin to a copy.
class NamedDirectories : public ::testing::TestWithParam<int> {
protected:
    // The order matters: the clusters are looked up while the tree is still as written, then
    // Kuchen's slots are swapped, then the image is damaged, and the search comes last. The tests
    // find their sections by the numbers in clusters_.
    void SetUp() override {
        image_ = imageWithTree(temp_ / "disk.img", GetParam(), TreeDisk::narrow, temp_ / "tree", TREE, error_);
        ASSERT_TRUE(image_) << error_;
        FatImageTree tree(*image_);
        const auto dirs = tree.walk();
        for (const char* path : {"Rezepte", "Rezepte/Suppen", "Rezepte/Kuchen", "Rezepte/Kuchen/TORTE"}) {
            const ImageSlot* slot = tree.find(dirs, path);
            ASSERT_NE(slot, nullptr) << path;
            clusters_[path] = slot->cluster();
        }
        root_ = tree.rootCluster();
        // Kuchen's cluster stays readable; it just no longer begins with the two dot entries.
        moveDotEntriesBehind(clusters_["Rezepte/Kuchen"]);
        ASSERT_TRUE(image_->damage());
        // Suppen's first cluster was not rescued.
        const FsLayout& layout = image_->layout();
        // The span covers the whole first cluster of Suppen, so none of its entries can be read.
        // The stream is a temporary and closes at the end of the statement, so the mapfile is
        // complete on disk before the search opens it.
        std::ofstream(temp_ / "disk.map")
            << mapfileText(image_->disk().totalSectors() * 512,
                           {{layout.clusterSector(clusters_["Rezepte/Suppen"]), layout.sectorsPerCluster}});
        search_ = runSalvorSearch(*image_, work_.path(), 437, {}, utcWithMapfile(temp_ / "disk.map"));
        ASSERT_EQ(search_.child.exitStatus, 0) << search_.child.output;
        ASSERT_TRUE(search_.searchLog);
        // A missing twin becomes an empty string, on which the searches for twin records fail, so
        // SetUp needs no assertion of its own for it.
        twin_ = readWholeFile(work_ / "salv.jsonl").value_or("");
    }

    /// Slots 0 and 1 ("." and "..") change places with slots 2 and 3, two
    /// 8.3 entries: "." and ".." are then the third and fourth.
    void moveDotEntriesBehind(uint32_t cluster) {
        const int64_t at = image_->layout().clusterSector(cluster) * IMAGE_SECTOR;
        // Four slots of 32 bytes, 128 bytes in all, are read, reordered in memory and written back
        // to the same offset.
        std::vector<uint8_t> slots = image_->read(at, 4 * 32);
        // A dot entry's name is "." padded with spaces, so these two bytes show that slot 0 still
        // holds it and the swap has not been done before.
        ASSERT_EQ(std::string(slots.begin(), slots.begin() + 2), ". ");
        // Byte 11 of a slot holds the attributes, and 0x0F marks a long-name piece. Moving such a
        // piece would part it from the short entry it belongs to, so both slots must be plain
        // entries.
        ASSERT_NE(slots[2 * 32 + 11], 0x0F);
        ASSERT_NE(slots[3 * 32 + 11], 0x0F);
        // Rotating left by 64 bytes turns the slot order 0, 1, 2, 3 into 2, 3, 0, 1.
        std::rotate(slots.begin(), slots.begin() + 2 * 32, slots.end());
        ASSERT_TRUE(image_->write(at, slots));
    }

    // Gives the run a directory of its own holding the search log and, on request, the twin, then
    // copies the tree from the root cluster with the mapfile the search had. Names must differ
    // between runs of one test, or their files would mix.
    SalvorRun copy(const std::string& name, bool withTwin) {
        const fs::path dir = work_ / name;
        fs::create_directories(dir);
        std::ofstream(dir / "salv.txt", std::ios::binary) << *search_.searchLog;
        if (withTwin) std::ofstream(dir / "salv.jsonl", std::ios::binary) << twin_;
        return runSalvor(*image_, dir, {std::to_string(root_), "tree"}, utcWithMapfile(temp_ / "disk.map"));
    }

    // The path must be spelled as in TREE, since size and time are looked up there. The expected
    // bytes are generated again from the size alone, and the modification time is compared in
    // whole UTC seconds.
    void expectRestored(const fs::path& dir, const std::string& path) {
        const TreeFile* file = nullptr;
        for (const TreeFile& f : TREE.files) {
            if (f.path == path) file = &f;
        }
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(readWholeFile(dir / path), contentOf(file->size)) << path;
        struct stat info {};
        ASSERT_EQ(::stat((dir / path).c_str(), &info), 0) << path;
        EXPECT_EQ(int64_t(info.st_mtime), utcSeconds(file->when)) << path;
    }

    // The line breaks on both sides pin the match to a whole line, so that cluster 5 is not found
    // in the line of cluster 52.
    std::string section(uint32_t cluster) const {
        return "\r\nDirectory cluster:  " + std::to_string(cluster) + "\r\n";
    }

    ScratchDirectory temp_{"salvor-named"};
    ScratchDirectory work_{"salvor-named-run"};
    std::optional<MkfsImage> image_;
    std::map<std::string, uint32_t> clusters_;
    uint32_t root_ = 0;
    SalvorRun search_;
    std::string twin_;
    std::string error_;
};

TEST_P(NamedDirectories, AnUnreadableDirectoryIsNamedWithItsPathOnTheScreenAndInTheTwin) {
    const std::string cluster = std::to_string(clusters_["Rezepte/Suppen"]);
    const std::string named = "Rezepte\\Suppen\\ (cluster " + cluster + "): its first cluster is not rescued in the mapfile.\n";
    const std::string& screen = search_.child.output;
    // The heading and the row are searched as one string, so Suppen's row must come directly under
    // the heading.
    const size_t block = screen.find("\nDirectories named by an entry but not listed:\n" + named);
    ASSERT_NE(block, std::string::npos) << screen;
    // If the summary were missing, find would return npos, which is greater than any position, and
    // the check would fail.
    EXPECT_LT(screen.find("\nFinished.\n"), block) << "after the summary";
    EXPECT_EQ(search_.searchLog->find("Directories named by an entry"), std::string::npos) << "the screen's only";
    // The searched text is 13 bytes long (2 + 9 + 2), so this position means that the log ends
    // with it and nothing was added after it.
    EXPECT_EQ(search_.searchLog->find("\r\nFinished.\r\n"), search_.searchLog->size() - 13);
    // JSON doubles the backslashes of the paths and the C++ literal doubles them again, hence four
    // for one separator.
    EXPECT_NE(twin_.find("{\"type\":\"unreadableDirectory\",\"cluster\":" + cluster + ",\"parentCluster\":" +
                         std::to_string(clusters_["Rezepte"]) +
                         ",\"fullPath\":true,\"shortPath\":\"REZEPTE\\\\SUPPEN\\\\\",\"longPath\":"
                         "\"Rezepte\\\\Suppen\\\\\",\"reason\":\"notRescued\"}\n"),
              std::string::npos)
        << twin_;
    EXPECT_LT(twin_.find("\"type\":\"unreadableDirectory\""), twin_.find("\"type\":\"summary\""));
}

TEST_P(NamedDirectories, ADirectoryWithItsDotEntriesFurtherOnIsListedThroughItsEntry) {
    const std::string& log = *search_.searchLog;
    const uint32_t kuchen = clusters_["Rezepte/Kuchen"], torte = clusters_["Rezepte/Kuchen/TORTE"];
    const size_t listed = log.find(section(kuchen) + "REZEPTE\\KUCHEN\\\r\nRezepte\\Kuchen\\\r\n");
    ASSERT_NE(listed, std::string::npos) << log;
    // rfind starts one byte before this section's own heading and so yields the nearest earlier
    // one. With none in front it returns npos and the check fails.
    EXPECT_GT(listed, log.rfind("\r\nDirectory cluster:", listed - 1)) << "after the scanned sections";
    EXPECT_LT(listed, log.find("No of directories with full path")) << "before the summary";
    EXPECT_NE(log.find(section(torte) + "REZEPTE\\KUCHEN\\TORTE\\\r\nRezepte\\Kuchen\\TORTE\\\r\n"), std::string::npos)
        << "its subdirectory gets its full path through it:\n" << log;
    // Suppen is not among the four, as its cluster could not be read.
    EXPECT_NE(log.find("No of directories with full path                       4\r\n"), std::string::npos)
        << "the root, Rezepte, TORTE and Kuchen:\n" << log;
    EXPECT_NE(twin_.find("\"cluster\":" + std::to_string(kuchen) + ",\"root\":false,\"fullPath\":true"),
              std::string::npos);
    // The five entries are ".", "..", TORTE, APFEL.TXT and BIRNE.TXT; the dot entries count
    // although they stand third and fourth.
    EXPECT_NE(twin_.find("\"entries\":5,\"foundThrough\":\"entry\",\"parentCluster\":" +
                         std::to_string(clusters_["Rezepte"]) + "}\n"),
              std::string::npos)
        << twin_;

    SalvorRun restored = copy("withTwin", true);
    ASSERT_EQ(restored.child.exitStatus, 0) << restored.child.output;
    // The two files of Suppen are left out here because the directory that lists them is not
    // rescued.
    for (const char* path : {"Rezepte/Kuchen/APFEL.TXT", "Rezepte/Kuchen/BIRNE.TXT", "Rezepte/Kuchen/TORTE/SAHNE.TXT",
                             "Brot.txt"}) {
        expectRestored(work_ / "withTwin", path);
    }
}

// Run without the twin, the copy has just the log and the cluster itself to go by. Kuchen is
// refused with a message, yet the run still ends with exit status 0.
TEST_P(NamedDirectories, WithoutTheTwinTheCopySaysWhyItLeavesSuchASectionOut) {
    SalvorRun restored = copy("withoutTwin", false);
    ASSERT_EQ(restored.child.exitStatus, 0) << restored.child.output;
    EXPECT_NE(restored.child.output.find("\\Rezepte\\Kuchen\\ not copied: its cluster does not begin with \".\" and "
                                         "\"..\", and no twin of the search log says that it is a directory.\n"),
              std::string::npos)
        << restored.child.output;
    EXPECT_FALSE(fs::exists(work_ / "withoutTwin/Rezepte/Kuchen/APFEL.TXT"));
    // TORTE has its own section in the log and its cluster still begins with the dot entries, so
    // it is copied although its parent is not.
    expectRestored(work_ / "withoutTwin", "Rezepte/Kuchen/TORTE/SAHNE.TXT");
}

// Runs the tests on a FAT16 and a FAT32 image, with the suffixes Fat16 and Fat32.
INSTANTIATE_TEST_SUITE_P(FileSystems, NamedDirectories, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) { return "Fat" + std::to_string(param.param); });

}  // namespace
}  // namespace salvor::test
