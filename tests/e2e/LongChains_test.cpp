// Chains one cluster longer than what their entries allow: a file whose
// chain runs one cluster past its size and a directory of 101 clusters. Both
// show as broken ("-"), line for line against the tree.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/ExpectedSearchLog.h"
#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

// Builds a small FAT16 image holding one file and one directory, then rewrites FAT entries so that
// both chains exceed their limit by a single cluster. The expected log is derived from the altered
// image through the tree reader, before damage() runs. The search then runs on the damaged image,
// and its log must equal the expected text and hold one literal line for the file.
constexpr uint32_t FAT16_END = 0xFFFF;
// Far beyond the few clusters the tree takes, and well inside the disk.
constexpr uint32_t SPARE_FOR_FILE = 3000;
constexpr uint32_t SPARE_FOR_DIRECTORY = 3100;
constexpr uint32_t DIRECTORY_CHAIN_LIMIT = 100;

// Matches whole lines: the CRLF put in front lets the first line match too, while a last line
// without CRLF does not count.
bool hasLine(const std::string& text, const std::string& line) {
    return ("\r\n" + text).find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(LongChains, OneClusterPastTheLimitShowsAsBroken) {
    ScratchDirectory temp("salvor-long-chains");
    std::string error;
    std::optional<MkfsImage> image = MkfsImage::create(temp / "long.img", MkfsRequest{16, 4, {2, 255, 63}, 63}, error);
    ASSERT_TRUE(image) << error;
    const WrittenTree tree = {
        {{"DIR", "2020-05-05 05:05:04"}},
        {{"LONG.DAT", 2048, "2020-05-05 05:05:06"}, {"DIR/ONE.TXT", 100, "2020-05-05 05:05:08"}},
    };
    ASSERT_TRUE(writeTree(*image, temp / "tree", tree, error)) << error;
    FatImageTree reader(*image);
    const std::vector<ImageDirectory> walked = reader.walk();
    const uint32_t file = reader.find(walked, "LONG.DAT")->cluster();
    const uint32_t directory = reader.find(walked, "DIR")->cluster();
    ASSERT_EQ(reader.chain(file).size(), 1u);
    ASSERT_EQ(reader.chain(directory).size(), 1u);
    ASSERT_LT(SPARE_FOR_DIRECTORY + DIRECTORY_CHAIN_LIMIT, image->layout().clusterCount());

    // LONG.DAT's 2048 bytes fill exactly one cluster of 4 sectors, so a link to 3000 makes its
    // chain two clusters long.
    ASSERT_TRUE(image->setFatEntry(file, SPARE_FOR_FILE) && image->setFatEntry(SPARE_FOR_FILE, FAT16_END));
    ASSERT_TRUE(image->setFatEntry(directory, SPARE_FOR_DIRECTORY));
    // Links 3100 to 3199 in sequence; at k = 99 cluster 3199 gets the end mark. With the
    // directory's original cluster that makes 101.
    for (uint32_t k = 0; k < DIRECTORY_CHAIN_LIMIT; ++k) {
        const uint32_t c = SPARE_FOR_DIRECTORY + k;
        ASSERT_TRUE(image->setFatEntry(c, k + 1 == DIRECTORY_CHAIN_LIMIT ? FAT16_END : c + 1));
    }
    ASSERT_EQ(reader.chain(directory).size(), DIRECTORY_CHAIN_LIMIT + 1);
    ExpectedSearchLog expected(*image, reader, 437);
    expected.addTree();
    ASSERT_TRUE(image->damage());

    ScratchDirectory work("salvor-run");
    SalvorRun run = runSalvorSearch(*image, work.path(), 437);
    EXPECT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_TRUE(run.searchLog) << run.child.output;
    EXPECT_EQ(firstDifference(*run.searchLog, expected.text()), "");
    const std::string cluster = std::to_string(file);
    // Pads the cluster number to eight columns; a FAT16 number has at most five digits, so the
    // subtraction cannot wrap.
    EXPECT_TRUE(hasLine(*run.searchLog, "LONG     DAT       2048  05-05-2020  05.05.06" +
                                            std::string(8 - cluster.size(), ' ') + cluster + "       -  Err Num"));
}

}  // namespace
}  // namespace salvor::test
