// A search over a FAT16 image whose tree has suffered: a deleted directory, a
// directory its parent no longer lists, a fragmented file, broken chains, and
// long names with national characters seen through two code pages.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/ExpectedSearchLog.h"
#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

const WrittenTree TREE = {
    {
        {"DOCS", "2019-05-06 07:08:10"},
        {"DOCS/Ærø", "2018-02-03 04:05:06"},
        {"DOCS/Ærø/Ein sehr langer Verzeichnisname für Tests", "2018-02-04 10:00:00"},
        {"PROJECT", "2020-07-08 09:10:12"},
        {"OLD", "2015-01-01 00:00:00"},
        {"LOST", "2016-03-03 03:03:02"},
        {"LOST/SUB", "2016-03-03 03:03:04"},
    },
    {
        {"DOCS/Résumé Übersicht.txt", 3000, "2021-03-04 05:06:08"},
        {"DOCS/Ærø/notes.txt", 100, "2018-02-03 04:05:08"},
        {"DOCS/Ærø/Ein sehr langer Verzeichnisname für Tests/DEEP.TXT", 5000, "2018-02-04 10:00:02"},
        {"PROJECT/A.BIN", 4096, "2020-07-08 09:10:14"},
        {"PROJECT/B.BIN", 2048, "2020-07-08 09:10:16"},
        {"PROJECT/C.BIN", 2049, "2020-07-08 09:10:18"},
        {"PROJECT/BROKEN.DAT", 8192, "2020-07-08 09:10:20"},
        {"PROJECT/CUT.DAT", 6144, "2020-07-08 09:10:22"},
        {"OLD/X.TXT", 10, "2015-01-01 00:00:02"},
        {"OLD/Y.TXT", 3000, "2015-01-01 00:00:04"},
        {"LOST/FILE.TXT", 1234, "2016-03-03 03:03:06"},
        {"LOST/SUB/INNER.TXT", 4100, "2016-03-03 03:03:08"},
        {"EMPTY.TXT", 0, "2014-04-04 04:04:04"},
    },
};

constexpr uint32_t FAT16_END = 0xFFFF;

std::string lostComponent(uint32_t cluster) {
    char text[16];
    std::snprintf(text, sizeof text, "?%06u\\", cluster);
    return text;
}

bool isContiguous(const std::vector<uint32_t>& chain) {
    for (size_t i = 1; i < chain.size(); ++i) {
        if (chain[i] != chain[i - 1] + 1) return false;
    }
    return true;
}

/// The damaged image and what the test knows about it.
struct DamagedImage {
    ScratchDirectory temp{"salvor-damaged"};
    std::optional<MkfsImage> image;
    uint32_t oldCluster = 0;   // the deleted directory
    uint32_t lostCluster = 0;  // the directory its parent no longer lists
    uint32_t brokenCluster = 0;
    uint32_t cutCluster = 0;
    std::vector<uint32_t> fragmentedChain;
    std::string error;

    bool build() {
        MkfsRequest request{16, 4, {2, 255, 63}, 63};
        image = MkfsImage::create(temp / "damaged.img", request, error);
        if (!image || !writeTree(*image, temp / "tree", TREE, error)) return false;
        HostTree host(temp / "later");
        // A file written into the hole that deleting B.BIN left is fragmented.
        if (!host.file("FRAG.BIN", contentOf(10000), "2020-07-09 08:00:00") || !image->mtools({"mdel", "::PROJECT/B.BIN"}) ||
            !image->mtools({"mcopy", "-m", host.pathOf("FRAG.BIN"), "::PROJECT"})) {
            return error = image->error(), false;
        }
        FatImageTree reader(*image);
        std::vector<ImageDirectory> tree = reader.walk();
        oldCluster = reader.find(tree, "OLD")->cluster();
        lostCluster = reader.find(tree, "LOST")->cluster();
        brokenCluster = reader.find(tree, "PROJECT/BROKEN.DAT")->cluster();
        cutCluster = reader.find(tree, "PROJECT/CUT.DAT")->cluster();
        fragmentedChain = reader.chain(reader.find(tree, "PROJECT/FRAG.BIN")->cluster());
        if (!image->mtools({"mdeltree", "::OLD"})) return error = image->error(), false;
        // The root forgets LOST, while its clusters stay allocated.
        std::optional<int64_t> lostSlot = reader.slotOffset(1, "LOST       ");
        const uint8_t deleted[] = {0xE5};
        if (!lostSlot || !image->write(*lostSlot, deleted)) return error = "cannot unlist LOST", false;
        // BROKEN.DAT ends after two of its four clusters; CUT.DAT runs into a free entry.
        return image->setFatEntry(reader.chain(brokenCluster)[1], FAT16_END) &&
               image->setFatEntry(reader.chain(cutCluster)[1], 0);
    }
};

std::string expectedLog(const DamagedImage& d, int codePage) {
    FatImageTree reader(*d.image);
    ExpectedSearchLog expected(*d.image, reader, codePage);
    expected.addTree();
    expected.addLostDirectory(d.oldCluster, lostComponent(d.oldCluster));
    expected.addLostDirectory(d.lostCluster, lostComponent(d.lostCluster));
    return expected.text();
}

bool hasLine(const std::string& text, const std::string& line) {
    return ("\r\n" + text).find("\r\n" + line + "\r\n") != std::string::npos;
}

class DamagedTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        damaged_ = new DamagedImage;
        built_ = damaged_->build();
        // The expectations come from the image as the tree left it; only then
        // go its boot sector and partition table.
        for (int codePage : {437, 850}) expected_[codePage == 437 ? 0 : 1] = built_ ? expectedLog(*damaged_, codePage) : "";
        built_ = built_ && damaged_->image->damage();
    }
    static void TearDownTestSuite() { delete damaged_; }
    void SetUp() override { ASSERT_TRUE(built_) << damaged_->error; }

    static DamagedImage* damaged_;
    static bool built_;
    static std::string expected_[2];
};

DamagedImage* DamagedTree::damaged_ = nullptr;
bool DamagedTree::built_ = false;
std::string DamagedTree::expected_[2];

TEST_F(DamagedTree, FixtureHoldsTheDamageItIsNamedFor) {
    EXPECT_EQ(damaged_->fragmentedChain.size(), 5u);
    EXPECT_FALSE(isContiguous(damaged_->fragmentedChain)) << "FRAG.BIN should fill the hole of B.BIN and go on";
    EXPECT_EQ(damaged_->image->fatEntry(damaged_->oldCluster), 0u) << "deleting OLD frees its cluster";
    EXPECT_NE(damaged_->image->fatEntry(damaged_->lostCluster), 0u) << "LOST keeps its cluster";
}

TEST_F(DamagedTree, SearchLogHoldsEveryDirectoryAndEntryUnderBothCodePages) {
    for (int codePage : {437, 850}) {
        SCOPED_TRACE("code page " + std::to_string(codePage));
        ScratchDirectory work("salvor-run");
        SalvorRun run = runSalvorSearch(*damaged_->image, work.path(), codePage);
        EXPECT_EQ(run.child.exitStatus, 0) << run.child.output;
        ASSERT_TRUE(run.searchLog) << run.child.output;
        EXPECT_EQ(firstDifference(*run.searchLog, expected_[codePage == 437 ? 0 : 1]), "");
    }
}

TEST_F(DamagedTree, DamageShowsWhereAUserLooksForIt) {
    ScratchDirectory work("salvor-run");
    SalvorRun run = runSalvorSearch(*damaged_->image, work.path(), 850);
    ASSERT_TRUE(run.searchLog) << run.child.output;
    const std::string& log = *run.searchLog;
    const std::string oldPath = lostComponent(damaged_->oldCluster);
    const std::string lostPath = lostComponent(damaged_->lostCluster);

    // Both lost directories name the place they were lost from, in both path lines.
    EXPECT_TRUE(hasLine(log, "Directory cluster:  " + std::to_string(damaged_->oldCluster) + "\r\n" + oldPath + "\r\n" + oldPath));
    EXPECT_TRUE(hasLine(log, lostPath + "SUB\\\r\n" + lostPath + "SUB\\"));
    // The deleted directory's cluster is free: its listing cannot go on.
    EXPECT_TRUE(hasLine(log, "Invalid next directory cluster.\r\nMay be obsolete directory."));
    // The cut chain counts 2 clusters of 4; the one running into a free entry is broken.
    EXPECT_TRUE(hasLine(log, "BROKEN   DAT       8192  07-08-2020  09.10.20" + std::string(8 - std::to_string(damaged_->brokenCluster).size(), ' ') +
                                 std::to_string(damaged_->brokenCluster) + "       2  Err Num"));
    EXPECT_TRUE(hasLine(log, "CUT      DAT       6144  07-08-2020  09.10.22" + std::string(8 - std::to_string(damaged_->cutCluster).size(), ' ') +
                                 std::to_string(damaged_->cutCluster) + "       -  Err Num"));
    // Code page 850 holds every character of "Ærø" and "für".
    EXPECT_NE(log.find("\r\nDOCS\\\x92r\x9b\\\r\n"), std::string::npos);
    EXPECT_NE(log.find("\\\x92r\x9b\\Ein sehr langer Verzeichnisname f\x81r Tests\\\r\n"), std::string::npos);
    EXPECT_TRUE(hasLine(log, "No of obsolete or lost directories:                    3"));
    EXPECT_TRUE(hasLine(log, "No of lost files in these directories                  2"));
}

TEST_F(DamagedTree, CodePage437ShowsABlankForWhatItCannotHold) {
    ScratchDirectory work("salvor-run");
    SalvorRun run = runSalvorSearch(*damaged_->image, work.path(), 437);
    ASSERT_TRUE(run.searchLog) << run.child.output;
    // 437 has no "ø": the last character of "Ærø" is a blank, trimmed at the end of the name.
    EXPECT_NE(run.searchLog->find("\r\nDOCS\\\x92r\\\r\n"), std::string::npos);
    EXPECT_NE(run.searchLog->find("Codepage used during search: 437\r\n"), std::string::npos);
}

}  // namespace
}  // namespace salvor::test
