// Names a search must not invent on disks other tools made: a dot entry taken
// for a child, a deleted long name, or orphaned long-name pieces given to the
// entry that follows them.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/Slots.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

std::vector<std::string> logLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = log.find("\r\n", from)) != std::string::npos; from = end + 2) {
        lines.push_back(log.substr(from, end - from));
    }
    return lines;
}

/// The two path lines under "Directory cluster: " + cluster.
std::optional<std::array<std::string, 2>> pathLines(const std::string& log, uint32_t cluster) {
    const std::vector<std::string> lines = logLines(log);
    const std::string head = "Directory cluster:  " + std::to_string(cluster);
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i] == head) return std::array<std::string, 2>{lines[i + 1], lines[i + 2]};
    }
    return std::nullopt;
}

/// Writes a long-name slot over the slot directly in front of an entry.
bool putPieceBefore(MkfsImage& image, const FatImageTree& tree, uint32_t directory, const std::string& name11,
                    uint8_t sequence, std::u16string_view text, uint8_t checksum) {
    std::optional<int64_t> at = tree.slotOffset(directory, name11);
    if (!at) return false;
    const Slot piece = longNameSlot(sequence, text, checksum);
    return image.write(*at - 32, piece);
}

struct Image {
    ScratchDirectory temp{"salvor-names"};
    std::optional<MkfsImage> image;
    std::string error;

    bool make(const WrittenTree& tree) {
        image = MkfsImage::create(temp / "names.img", MkfsRequest{16, 4, {2, 255, 63}, 63}, error);
        return image && writeTree(*image, temp / "tree", tree, error);
    }
};

TEST(NameMends, ADotEntryOfTheNextClusterNamesNoLostChild) {
    // PARENT lists CHILD in the cluster right after its own; then CHILD's
    // entry is deleted, so CHILD is lost. Without a FAT the search of PARENT
    // runs on into CHILD's cluster, whose "." holds CHILD's own number.
    Image disk;
    ASSERT_TRUE(disk.make({{{"PARENT", "2020-01-01 00:00:00"}, {"PARENT/CHILD", "2020-01-01 00:00:02"},
                            {"PARENT/CHILD/DEEPER", "2020-01-01 00:00:04"}},
                           {}}))
        << disk.error;
    FatImageTree tree(*disk.image);
    const auto dirs = tree.walk();
    const ImageSlot* parent = tree.find(dirs, "PARENT");
    const ImageSlot* child = tree.find(dirs, "PARENT/CHILD");
    const ImageSlot* deeper = tree.find(dirs, "PARENT/CHILD/DEEPER");
    ASSERT_TRUE(parent && child && deeper);
    ASSERT_EQ(child->cluster(), parent->cluster() + 1) << "the fixture needs the child right after its parent";
    std::optional<int64_t> childSlot = tree.slotOffset(parent->cluster(), "CHILD      ");
    ASSERT_TRUE(childSlot);
    const uint8_t deleted = 0xE5;
    ASSERT_TRUE(disk.image->write(*childSlot, std::span<const uint8_t>(&deleted, 1)));
    ASSERT_TRUE(disk.image->damage());

    ScratchDirectory work("salvor-run");
    SalvorRun run = runSalvorSearch(*disk.image, work.path(), 437, {"NOFAT"});
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_TRUE(run.searchLog);
    char lost[16];
    std::snprintf(lost, sizeof lost, "?%06u\\", child->cluster());
    const auto childPaths = pathLines(*run.searchLog, child->cluster());
    ASSERT_TRUE(childPaths);
    EXPECT_EQ((*childPaths)[0], lost);
    EXPECT_EQ((*childPaths)[1], lost);
    const auto deeperPaths = pathLines(*run.searchLog, deeper->cluster());
    ASSERT_TRUE(deeperPaths);
    EXPECT_EQ((*deeperPaths)[0], std::string(lost) + "DEEPER\\");
    for (const std::string& line : logLines(*run.searchLog)) {
        EXPECT_EQ(line.find("\\.\\"), std::string::npos) << line;
        EXPECT_EQ(line.find("..\\"), std::string::npos) << line;
        EXPECT_NE(line.rfind(".\\", 0), 0u) << line;
    }
}

TEST(NameMends, DeletedOrOrphanedPiecesNameNoShortNameOnlyEntry) {
    // DOCS holds two directories with short names only. In front of TEST
    // stands a deleted long-name piece that carries TEST's own checksum; in
    // front of KEPT a live piece of another entry's checksum.
    Image disk;
    ASSERT_TRUE(disk.make({{}, {}})) << disk.error;
    // Made one by one, so that each long-named directory's short slot stands
    // directly in front of the next directory.
    for (const char* path : {"::DOCS", "::DOCS/An earlier long name.d", "::DOCS/TEST", "::DOCS/Another long name.d",
                             "::DOCS/KEPT"}) {
        ASSERT_TRUE(disk.image->mtools({"mmd", path})) << disk.image->error();
    }
    FatImageTree tree(*disk.image);
    const auto dirs = tree.walk();
    const ImageSlot* docs = tree.find(dirs, "DOCS");
    const ImageSlot* test = tree.find(dirs, "DOCS/TEST");
    const ImageSlot* kept = tree.find(dirs, "DOCS/KEPT");
    ASSERT_TRUE(docs && test && kept);
    // The long-named directories before them leave their short slot directly
    // in front; it becomes the piece.
    ASSERT_TRUE(disk.image->mtools({"mrd", "::DOCS/An earlier long name.d"})) << disk.image->error();
    ASSERT_TRUE(putPieceBefore(*disk.image, tree, docs->cluster(), "TEST       ", 0xE5, u"README copy.T",
                               checksumOf("TEST       ")));
    ASSERT_TRUE(putPieceBefore(*disk.image, tree, docs->cluster(), "KEPT       ", 0x41, u"Orphan name",
                               uint8_t(checksumOf("KEPT       ") + 1)));
    ASSERT_TRUE(disk.image->damage());

    ScratchDirectory work("salvor-run");
    SalvorRun run = runSalvorSearch(*disk.image, work.path(), 437);
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_TRUE(run.searchLog);
    const auto testPaths = pathLines(*run.searchLog, test->cluster());
    const auto keptPaths = pathLines(*run.searchLog, kept->cluster());
    ASSERT_TRUE(testPaths && keptPaths);
    EXPECT_EQ((*testPaths)[0], "DOCS\\TEST\\");
    EXPECT_EQ((*testPaths)[1], "DOCS\\TEST\\");
    EXPECT_EQ((*keptPaths)[0], "DOCS\\KEPT\\");
    EXPECT_EQ((*keptPaths)[1], "DOCS\\KEPT\\");
}

}  // namespace
}  // namespace salvor::test
