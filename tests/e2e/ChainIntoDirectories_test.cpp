// A FAT damaged so that a long run of entries each points to the next
// cluster: every directory's chain then runs on into the directories made
// after it. Each listing must end at the next directory's head, so the log
// stays as long as the intact one, plus the two end lines per directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/MkfsImage.h"
#include "support/SalvorRun.h"

namespace salvor::test {
namespace {

constexpr int DIRECTORIES = 300;
constexpr uint32_t LINKED_ENTRIES = 5000;

size_t countLines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(ChainIntoDirectories, ALinkedFatRunEndsEachListingAtTheNextDirectory) {
    ScratchDirectory temp("salvor-linked-fat");
    std::string error;
    MkfsRequest request;
    request.fatBits = 16;
    request.sectorsPerCluster = 4;
    request.disk = {24, 16, 63};
    std::optional<MkfsImage> image = MkfsImage::create(temp / "linked.img", request, error);
    ASSERT_TRUE(image) << error;
    std::vector<std::string> mmd = {"mmd"};
    for (int i = 0; i < DIRECTORIES; ++i) mmd.push_back("::D" + std::to_string(1000 + i));
    ASSERT_TRUE(image->mtools(mmd)) << image->error();
    ASSERT_TRUE(image->damage());

    ScratchDirectory intactWork("salvor-linked-intact");
    SalvorRun intact = runSalvorSearch(*image, intactWork.path());
    ASSERT_EQ(intact.child.exitStatus, 0) << intact.child.output.substr(0, 2000);
    ASSERT_TRUE(intact.searchLog);
    const size_t sections = countOf(*intact.searchLog, "Directory cluster:");
    ASSERT_GE(sections, size_t(DIRECTORIES));

    // Entries 2 … 5001 each name the next cluster, in both copies.
    const FsLayout& fs = image->layout();
    const uint32_t last = std::min(LINKED_ENTRIES + 1, fs.clusterCount());
    std::vector<uint8_t> entries;
    for (uint32_t cluster = 2; cluster <= last; ++cluster) {
        entries.push_back(uint8_t(cluster + 1));
        entries.push_back(uint8_t((cluster + 1) >> 8));
    }
    for (int copy = 0; copy < 2; ++copy) {
        ASSERT_TRUE(image->write((fs.fatStart() + int64_t(copy) * fs.fatSectors) * IMAGE_SECTOR + 4, entries));
    }

    ScratchDirectory damagedWork("salvor-linked-damaged");
    ChildOptions options;
    options.timeout = std::chrono::seconds(120);
    SalvorRun damaged = runSalvorSearch(*image, damagedWork.path(), 437, {}, options);
    ASSERT_FALSE(damaged.child.timedOut);
    ASSERT_EQ(damaged.child.exitStatus, 0) << damaged.child.output.substr(0, 2000);
    ASSERT_TRUE(damaged.searchLog);
    std::printf("  sections %zu, intact %zu lines, damaged %zu lines\n", sections, countLines(*intact.searchLog),
                countLines(*damaged.searchLog));
    EXPECT_EQ(countOf(*damaged.searchLog, "Directory cluster:"), sections);
    EXPECT_LE(countLines(*damaged.searchLog), countLines(*intact.searchLog) + 2 * sections);
    EXPECT_GE(countOf(*damaged.searchLog, "Invalid next directory cluster.\r\nMay be obsolete directory.\r\n"),
              size_t(DIRECTORIES - 1));
}

}  // namespace
}  // namespace salvor::test
