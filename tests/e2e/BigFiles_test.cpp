// Files of 2 GB and more on FAT32: 3 GB in one piece and in three, 4 GB − 1
// byte, and an entry whose chain is one cluster short of its size. The search
// counts them by their size; a copy restores them byte for byte at the marked
// offsets. Each copy is several GB on the host and is deleted once checked.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/BigFileImage.h"
#include "support/ExpectedSearchLog.h"
#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t WHEN_DATE = 21103;  // 03-15-2021
constexpr uint16_t WHEN_TIME = 21450;  // 10.30.20
constexpr uint32_t THREE_GB = 0xC0000000u;
constexpr uint32_t LARGEST = 0xFFFFFFFFu;
// 32 KB clusters: 3 GB is 98304 of them, 4 GB − 1 byte 131072.
constexpr int32_t SECTORS_PER_CLUSTER = 64;
constexpr DiskShape DISK{1320, 255, 63};
// The largest copy and room for the rest of the run beside it.
constexpr uintmax_t SPACE_NEEDED = uintmax_t(LARGEST) + (uintmax_t(1) << 30);

/// In the root: one contiguous run.
BigFile contiguous() { return {"CONTIG  DAT", THREE_GB, {{100, 98304}}, WHEN_TIME, WHEN_DATE}; }
/// In FRAG: three pieces, the second and third before the first on the disk.
BigFile pieces() {
    return {"PIECES  DAT", THREE_GB, {{164100, 32768}, {98500, 32768}, {131300, 32768}}, WHEN_TIME, WHEN_DATE};
}
/// In FRAG, over the same chain: one byte more needs one cluster more.
BigFile oneShort() {
    BigFile f = pieces();
    f.name11 = "SHORT   DAT";
    f.size = THREE_GB + 1;
    return f;
}
/// In FULL: the largest size a FAT entry holds.
BigFile largest() { return {"LARGEST DAT", LARGEST, {{197000, 131072}}, WHEN_TIME, WHEN_DATE}; }

std::string entryHead(const BigFile& f) {
    const std::string cluster = std::to_string(f.firstCluster());
    return f.name11.substr(0, 8) + " " + f.name11.substr(8) + "     > 2 GB  03-15-2021  10.30.20" +
           std::string(8 - cluster.size(), ' ') + cluster + " ";
}

std::string countField(int64_t count) {
    const std::string digits = std::to_string(count);
    return std::string(7 - digits.size(), ' ') + digits;
}

bool hasLine(const std::string& text, const std::string& line) {
    return ("\r\n" + text).find("\r\n" + line + "\r\n") != std::string::npos;
}

std::optional<std::string> findBelow(const fs::path& root, const std::string& name) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == name) return entry.path().string();
    }
    return std::nullopt;
}

class BigFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        image_ = MkfsImage::create(temp_ / "big.img", MkfsRequest{32, SECTORS_PER_CLUSTER, DISK, 63}, error);
        ASSERT_TRUE(image_) << error;
        ASSERT_GT(image_->layout().clusterCount(), largest().pieces[0].first + largest().clusterCount());
        ASSERT_TRUE(image_->mtools({"mmd", "::FRAG"}) && image_->mtools({"mmd", "::FULL"})) << image_->error();
        FatImageTree tree(*image_);
        const auto walked = tree.walk();
        ASSERT_TRUE(tree.find(walked, "FRAG") && tree.find(walked, "FULL"));
        frag_ = tree.find(walked, "FRAG")->cluster();
        full_ = tree.find(walked, "FULL")->cluster();
        {
            BigFileWriter writer(*image_);
            ASSERT_TRUE(writer.place(tree.rootCluster(), contiguous())) << writer.error();
            ASSERT_TRUE(writer.place(frag_, pieces())) << writer.error();
            ASSERT_TRUE(writer.putSlot(frag_, oneShort())) << writer.error();
            ASSERT_TRUE(writer.place(full_, largest())) << writer.error();
        }
        ExpectedSearchLog expected(*image_, tree, 437);
        expected.addTree();
        expectedLog_ = expected.text();
        ASSERT_TRUE(image_->damage());
        const SalvorRun search = runSalvorSearch(*image_, work_.path(), 437);
        ASSERT_EQ(search.child.exitStatus, 0) << search.child.output;
        ASSERT_TRUE(search.searchLog) << search.child.output;
        searchLog_ = *search.searchLog;
    }

    /// A copy run in a fresh directory holding only the search log.
    SalvorRun copy(const std::vector<std::string>& words, const std::string& name) {
        const fs::path dir = fs::path(work_.path()) / name;
        fs::create_directories(dir);
        std::ofstream(dir / "salv.txt", std::ios::binary) << searchLog_;
        return runSalvor(*image_, dir.string(), words);
    }

    ScratchDirectory temp_{"salvor-big-files"};
    ScratchDirectory work_{"salvor-big-run"};
    std::optional<MkfsImage> image_;
    uint32_t frag_ = 0, full_ = 0;
    std::string expectedLog_, searchLog_;
};

TEST_F(BigFiles, TheSearchCountsThemByTheirSize) {
    EXPECT_EQ(firstDifference(searchLog_, expectedLog_), "");
    // The size field stays "> 2 GB"; the count is the size's.
    EXPECT_TRUE(hasLine(searchLog_, entryHead(contiguous()) + countField(98304))) << searchLog_;
    EXPECT_TRUE(hasLine(searchLog_, entryHead(pieces()) + countField(98304))) << searchLog_;
    EXPECT_TRUE(hasLine(searchLog_, entryHead(largest()) + countField(131072))) << searchLog_;
    EXPECT_TRUE(hasLine(searchLog_, entryHead(oneShort()) + countField(98304) + "  Err Num")) << searchLog_;
}

TEST_F(BigFiles, ACopyRestoresThemWithTheirSizeAndBytes) {
    const int32_t bytesPerCluster = image_->layout().bytesPerCluster();
    const fs::space_info space = fs::space(work_.path());
    if (space.available < SPACE_NEEDED) {
        GTEST_SKIP() << "a 4 GB copy needs " << SPACE_NEEDED << " free bytes in " << work_.path() << ", "
                     << space.available << " are";
    }

    // 3 GB is above MIN (at most nine digits) as the unsigned size it is; the short chain is no copy.
    const SalvorRun frag = copy({std::to_string(frag_), "dir", "min", "999999999"}, "frag");
    ASSERT_EQ(frag.child.exitStatus, 0) << frag.child.output;
    EXPECT_NE(frag.child.output.find(entryHead(pieces()) + countField(98304) + "  Saved"), std::string::npos)
        << frag.child.output;
    EXPECT_NE(frag.child.output.find(entryHead(oneShort()) + countField(98304) + "  Err Num"), std::string::npos)
        << frag.child.output;
    EXPECT_FALSE(findBelow(fs::path(work_.path()) / "frag", "SHORT.DAT"));
    const std::optional<std::string> piecesCopy = findBelow(fs::path(work_.path()) / "frag", "PIECES.DAT");
    ASSERT_TRUE(piecesCopy) << frag.child.output;
    EXPECT_EQ(compareCopy(*piecesCopy, pieces(), bytesPerCluster), "");
    fs::remove(*piecesCopy);

    const SalvorRun capped = copy({std::to_string(full_), "dir", "max", "999999999"}, "capped");
    ASSERT_EQ(capped.child.exitStatus, 0) << capped.child.output;
    EXPECT_NE(capped.child.output.find(entryHead(largest()) + countField(131072) + "  > Max"), std::string::npos)
        << capped.child.output;
    EXPECT_FALSE(findBelow(fs::path(work_.path()) / "capped", "LARGEST.DAT"));

    const SalvorRun full = copy({std::to_string(full_), "dir"}, "full");
    ASSERT_EQ(full.child.exitStatus, 0) << full.child.output;
    EXPECT_NE(full.child.output.find(entryHead(largest()) + countField(131072) + "  Saved"), std::string::npos)
        << full.child.output;
    const std::optional<std::string> largestCopy = findBelow(fs::path(work_.path()) / "full", "LARGEST.DAT");
    ASSERT_TRUE(largestCopy) << full.child.output;
    EXPECT_EQ(compareCopy(*largestCopy, largest(), bytesPerCluster), "");
    fs::remove(*largestCopy);
}

}  // namespace
}  // namespace salvor::test
