// "salvor list" after a search of a disk whose folders are named in Cyrillic,
// Japanese and with an emoji, made by mkfs.fat and mtools: salv-list.txt
// holds every directory under its exact UTF-8 path, which salv.lst under
// code page 437 cannot show, sorted so that grep and a pager find them.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

const WrittenTree NATIONAL_FOLDERS = {
    {
        {"Alpha", "2019-05-06 07:08:10"},
        {"Москва", "2018-02-03 04:05:06"},
        {"Москва/Кремль", "2018-02-04 10:00:00"},
        {"東京", "2017-01-02 03:04:06"},
        {"XX Fotos", "2016-01-02 03:04:08"},  // XX becomes an emoji: mtools cannot write one
    },
    {
        {"Москва/Красная площадь 1.jpg", 3000, "2018-02-03 04:05:08"},
        {"Москва/Красная площадь 2.jpg", 5000, "2018-02-03 04:05:10"},
        {"Москва/Кремль/План.txt", 100, "2018-02-03 04:05:12"},
        {"東京/写真.jpg", 7000, "2017-01-02 03:04:10"},
        {"XX Fotos/IMG_0001.JPG", 9000, "2016-01-02 03:04:10"},
        {"Alpha/one.txt", 10, "2015-01-02 03:04:10"},
    },
};

const std::string EMOJI_FOTOS = "\xf0\x9f\x93\xb7 Fotos";  // U+1F4F7 CAMERA

class Utf8ListingRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        image_ = MkfsImage::create(temp_ / "national.img", MkfsRequest{32, 1, {40, 255, 63}, 63}, error);
        ASSERT_TRUE(image_) << error;
        ASSERT_TRUE(writeTree(*image_, temp_ / "tree", NATIONAL_FOLDERS, error)) << error;
        FatImageTree tree(*image_);
        ASSERT_TRUE(putEmoji(tree));
        // The slots found point into the walk: it is kept while they are read.
        const std::vector<ImageDirectory> walked = tree.walk();
        for (const char* path : {"Alpha", "Москва", "Москва/Кремль", "東京"}) {
            const ImageSlot* slot = tree.find(walked, path);
            ASSERT_TRUE(slot) << path;
            clusterOf_[path] = slot->cluster();
        }
        const ImageSlot* fotos = tree.find(walked, EMOJI_FOTOS);
        ASSERT_TRUE(fotos);
        clusterOf_["fotos"] = fotos->cluster();
        ASSERT_TRUE(image_->damage());
    }

    /// "XX" of the root's "XX Fotos" becomes the surrogate pair of U+1F4F7.
    bool putEmoji(const FatImageTree& tree) {
        for (const ImageSlot& slot : tree.directorySlots(tree.rootCluster())) {
            if (slot.longName != utf16("XX Fotos")) continue;
            std::optional<int64_t> at = tree.slotOffset(tree.rootCluster(), slot.name8() + slot.ext3());
            // Units 1 and 2 of the only piece, in the slot right before the entry.
            const uint8_t pair[4] = {0x3D, 0xD8, 0xF7, 0xDC};
            return at && image_->write(*at - 32 + 1, std::span<const uint8_t>(pair, 4));
        }
        return false;
    }

    std::string line(const std::string& key, const std::string& files, const std::string& subdirectories,
                     const std::string& path) {
        return std::to_string(clusterOf_.at(key)) + "\tfull\t" + files + "\t" + subdirectories + "\t" + path + "\n";
    }

    ScratchDirectory temp_{"salvor-utf8-listing"};
    std::optional<MkfsImage> image_;
    std::map<std::string, uint32_t> clusterOf_;
};

TEST_F(Utf8ListingRun, EveryFolderUnderItsExactPathSortedByBytes) {
    ScratchDirectory work("salvor-run");
    SalvorRun search = runSalvorSearch(*image_, work.path(), 437);
    ASSERT_EQ(search.child.exitStatus, 0) << search.child.output;

    SalvorRun list = runSalvor(*image_, work.path(), {"list"});
    EXPECT_EQ(list.child.exitStatus, 0) << list.child.output;
    EXPECT_EQ(list.child.output,
              "Directory listing written to salv.lst.\n"
              "Directory listing in UTF-8 written to salv-list.txt.\n");
    const uint32_t root = image_->layout().rootCluster;
    const std::string expected = line("Alpha", "1", "0", "Alpha\\") +
                                 std::to_string(root) + "\tfull\t0\t4\t\\\n" +
                                 line("Москва", "2", "1", "Москва\\") +
                                 line("Москва/Кремль", "1", "0", "Москва\\Кремль\\") +
                                 line("東京", "1", "0", "東京\\") +
                                 line("fotos", "1", "0", EMOJI_FOTOS + "\\");
    EXPECT_EQ(firstDifference(readWholeFile(work / "salv-list.txt").value_or(""), expected), "");
    // salv.lst keeps the code page's text, in which these names are blank.
    const std::optional<std::string> lst = readWholeFile(work / "salv.lst");
    ASSERT_TRUE(lst);
    std::string tokyo = std::to_string(clusterOf_.at("東京"));
    tokyo = std::string(10 - tokyo.size(), ' ') + tokyo + "  \r\n";
    EXPECT_NE(lst->find(tokyo), std::string::npos) << *lst;

    // Each listing refuses the run while it is there, before anything is written.
    SalvorRun again = runSalvor(*image_, work.path(), {"list"});
    EXPECT_EQ(again.child.exitStatus, 1);
    EXPECT_EQ(again.child.output, "The file salv.lst already exists. Delete or rename the file if obsolete.\n");
    fs::remove(work / "salv.lst");
    fs::rename(work / "salv-list.txt", work / "SALV-LIST.TXT");
    SalvorRun refused = runSalvor(*image_, work.path(), {"list"});
    EXPECT_EQ(refused.child.exitStatus, 1);
    EXPECT_EQ(refused.child.output, "The file salv-list.txt already exists. Delete or rename the file if obsolete.\n");
    EXPECT_FALSE(fs::exists(work / "salv.lst"));
    EXPECT_EQ(readWholeFile(work / "SALV-LIST.TXT"), expected);

    // Without the twin salv.lst comes as always, and one line says what is missing.
    fs::remove(work / "SALV-LIST.TXT");
    fs::remove(work / "salv.jsonl");
    SalvorRun withoutTwin = runSalvor(*image_, work.path(), {"list"});
    EXPECT_EQ(withoutTwin.child.exitStatus, 0);
    EXPECT_EQ(withoutTwin.child.output,
              "Directory listing written to salv.lst.\n"
              "salv-list.txt is not written: it needs salv.jsonl, which a search writes beside salv.txt.\n");
    EXPECT_EQ(readWholeFile(work / "salv.lst"), lst);
    EXPECT_FALSE(fs::exists(work / "salv-list.txt"));
}

}  // namespace
}  // namespace salvor::test
