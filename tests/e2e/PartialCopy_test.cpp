// PARTIAL: a file whose chain is right but some of whose sectors the mapfile
// marks as not rescued is written whole, zeros where the sectors could not be
// read, and the failure log names the byte ranges missing. Without it such a
// file is an error, as ever.

#include <gtest/gtest.h>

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

constexpr size_t BIG_SIZE = 20000;  // 39 whole sectors and 32 bytes
// Sectors of the file that are not rescued: one alone, two in a row, and the
// last one, of which 32 bytes belong to the file.
const std::vector<int64_t> HOLES = {5, 19, 20, 39};
// Byte offset and length of the holes in the file: 5 * 512 = 2560. Sectors 19 and 20 join into one
// range of 1024 bytes from 9728, and the last is cut at the end of the file, 20000 - 19968 = 32.
const char* const RANGES = "2560+512,9728+1024,19968+32";

// SMALL.TXT has no hole and shows that a damaged neighbour does not disturb it.
const WrittenTree TREE = {
    {{"PHOTOS", "2021-01-01 10:00:00"}},
    {{"PHOTOS/BIG.BIN", BIG_SIZE, "2021-01-01 10:00:02"}, {"PHOTOS/SMALL.TXT", 300, "2021-01-01 10:00:04"}},
};

// SetUp marks the holes in the mapfile and keeps the search log; the tests then copy the same
// directory in different ways.
class PartialCopy : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        image_ = imageWithTree(temp_ / "disk.img", GetParam(), TreeDisk::narrow, temp_ / "tree", TREE, error_);
        ASSERT_TRUE(image_) << error_;
        FatImageTree tree(*image_);
        const auto dirs = tree.walk();
        const ImageSlot* big = tree.find(dirs, "PHOTOS/BIG.BIN");
        const ImageSlot* photos = tree.find(dirs, "PHOTOS");
        ASSERT_TRUE(big && photos);
        photos_ = photos->cluster();
        root_ = tree.rootCluster();
        const std::vector<uint32_t> chain = tree.chain(big->cluster());
        const FsLayout& layout = image_->layout();
        std::vector<SectorSpan> unrescued;
        for (int64_t hole : HOLES) {
            // Maps a sector of the file to one on the disk through the chain. With four sectors
            // per cluster, for instance, hole 19 is sector 3 of chain[4] and hole 20 is sector 0
            // of chain[5]. A chain that is too short makes at() throw instead of marking a wrong
            // sector.
            const uint32_t cluster = chain.at(size_t(hole / layout.sectorsPerCluster));
            unrescued.push_back({layout.clusterSector(cluster) + hole % layout.sectorsPerCluster, 1});
        }
        ASSERT_TRUE(image_->damage());
        std::ofstream(temp_ / "disk.map") << mapfileText(image_->disk().totalSectors() * 512, unrescued);
        SalvorRun search = runSalvorSearch(*image_, work_.path(), 437, {}, options());
        ASSERT_EQ(search.child.exitStatus, 0) << search.child.output;
        searchLog_ = search.searchLog.value_or("");
    }

    // The search and the copies must get the same mapfile, or they would disagree about which
    // sectors are missing.
    ChildOptions options() const { return utcWithMapfile(temp_ / "disk.map"); }

    // Only the search log is handed over, so these copies work without a twin.
    SalvorRun copy(const std::string& name, const std::vector<std::string>& words) {
        const fs::path dir = work_ / name;
        fs::create_directories(dir);
        std::ofstream(dir / "salv.txt", std::ios::binary) << searchLog_;
        return runSalvor(*image_, dir, words, options());
    }

    // Puts the disk's numbers and the directory's cluster on the command line, so this run needs
    // no search log in its directory. The extra words come last, after the fixed ones.
    std::vector<std::string> copyFilesWords(const std::vector<std::string>& extra) const {
        std::vector<std::string> words = {"1"};
        for (const std::string& w : image_->numbers().words()) words.push_back(w);
        words.insert(words.end(), {"COPYFILES", std::to_string(photos_), "s.txt"});
        words.insert(words.end(), extra.begin(), extra.end());
        return words;
    }

    /// The original with zero bytes where the holes are.
    static std::string withHoles() {
        std::string expected = contentOf(BIG_SIZE);
        for (int64_t hole : HOLES) {
            const size_t from = size_t(hole) * 512;
            // The end is cut to the file's size: for hole 39 the fill runs from 19968 to 20000,
            // not to 20480.
            std::fill(expected.begin() + ptrdiff_t(from), expected.begin() + ptrdiff_t(std::min(from + 512, BIG_SIZE)), '\0');
        }
        return expected;
    }

    // Checks both files, the screen and the failure log. dir is the directory the files were
    // written to, which differs between the two ways of copying.
    static void expectPartial(const SalvorRun& run, const fs::path& dir) {
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
        EXPECT_EQ(readWholeFile(dir / "BIG.BIN"), withHoles());
        EXPECT_EQ(readWholeFile(dir / "SMALL.TXT"), contentOf(300));
        const size_t line = run.child.output.find("BIG      BIN      20000");
        ASSERT_NE(line, std::string::npos) << run.child.output;
        const size_t end = run.child.output.find('\n', line);
        // "  Partial" has nine characters, so this compares the end of BIG.BIN's row.
        EXPECT_EQ(run.child.output.substr(end - 9, 9), "  Partial") << run.child.output.substr(line, end - line);
        // The whole log is compared, so an entry for SMALL.TXT would fail here too.
        EXPECT_EQ(readWholeFile(dir / "SALVOR.LOG"), "BIG.BIN Partial " + std::string(RANGES) + "\r\n");
    }

    ScratchDirectory temp_{"salvor-partial"};
    ScratchDirectory work_{"salvor-partial-run"};
    std::optional<MkfsImage> image_;
    uint32_t photos_ = 0, root_ = 0;
    std::string searchLog_;
    std::string error_;
};

TEST_P(PartialCopy, ACopyRunWritesTheReadableBytesAndZerosInTheHoles) {
    SalvorRun run = copy("tree", {std::to_string(root_), "tree", "partial"});
    expectPartial(run, work_ / "tree/PHOTOS");
}

// The keyword is in capitals here and in small letters in the copy run; both must work. The files
// land in the run's directory itself, not in a PHOTOS directory below it.
TEST_P(PartialCopy, CopyFilesTakesTheKeywordToo) {
    const fs::path dir = work_ / "copyfiles";
    fs::create_directories(dir);
    SalvorRun run = runSalvor(*image_, dir, copyFilesWords({"PARTIAL"}), options());
    expectPartial(run, dir);
}

// No file may be left under BIG.BIN's name, not even a shortened one. The error is logged without
// byte ranges, the run goes on to SMALL.TXT, and the exit status stays 0.
TEST_P(PartialCopy, WithoutTheKeywordSuchAFileIsAnErrorAsBefore) {
    SalvorRun run = copy("plain", {std::to_string(root_), "tree"});
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    EXPECT_FALSE(fs::exists(work_ / "plain/PHOTOS/BIG.BIN"));
    EXPECT_EQ(readWholeFile(work_ / "plain/PHOTOS/SMALL.TXT"), contentOf(300));
    EXPECT_EQ(readWholeFile(work_ / "plain/PHOTOS/SALVOR.LOG"), "BIG.BIN Read error\r\n");
    EXPECT_EQ(run.child.output.find("Partial"), std::string::npos);
}

// The same holes are tested on FAT16 and FAT32, where the cluster chains are read from tables of
// different entry sizes.
INSTANTIATE_TEST_SUITE_P(FileSystems, PartialCopy, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) { return "Fat" + std::to_string(param.param); });

}  // namespace
}  // namespace salvor::test
