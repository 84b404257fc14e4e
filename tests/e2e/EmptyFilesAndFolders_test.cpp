// Empty files and folders come back, and every restored folder gets its
// time: from the entry that names it in its parent, else from its "." entry.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

// Checks that files of no bytes and folders without files are restored, with their times, by tree
// copies, single-section copies and copies made during a search. The fixture builds the tree,
// gives two "." entries times of their own, strikes LOST from the root, damages the image and
// keeps the log of one search. The copy helper hands that log to a run in a directory of its own,
// so the runs do not see each other's output. The last test needs no log, because it copies while
// searching.
const WrittenTree TREE = {
    {
        {"Docs", "2019-01-02 03:04:06"},
        {"Docs/Temp", "2019-02-03 04:05:06"},
        {"Docs/Deep", "2019-03-04 05:06:08"},
        {"Docs/Deep/Inner", "2019-04-05 06:07:08"},
        {"LOST", "2018-05-06 07:08:10"},
    },
    {
        {"Docs/.nomedia", 0, "2020-01-01 01:01:02"},
        {"Docs/__init__.py", 0, "2020-02-02 02:02:04"},
        {"Docs/REPORT.TXT", 100, "2020-03-03 03:03:06"},
        {"LOST/KEEP.TXT", 10, "2018-05-06 07:08:12"},
    },
};

// What the "." entries are made to say, so that the entry in the parent is seen to win.
const char* const DOCS_DOT = "2011-11-11 11:11:10";
// LOST has no entry left in the root, so this time must appear on its restored folder; the 2018
// time in TREE must not. For Docs it is the other way round.
const char* const LOST_DOT = "2012-12-12 12:12:12";

// Gives -1 when the path cannot be read, which matches none of the expected times, as they all lie
// after 1970.
int64_t modified(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_mtime) : -1;
}

ChildOptions utc() {
    ChildOptions options;
    options.env["TZ"] = "UTC";
    return options;
}

class EmptyFilesAndFolders : public ::testing::TestWithParam<int> {
protected:
    // The order matters: the clusters are looked up while the root still lists LOST, and the image
    // is damaged after the last edit. A fatal failure inside stampDotEntry leaves that helper
    // alone, but gtest then skips the test body.
    void SetUp() override {
        image_ = imageWithTree(temp_ / "disk.img", GetParam(), TreeDisk::narrow, temp_ / "tree", TREE, error_);
        ASSERT_TRUE(image_) << error_;
        FatImageTree tree(*image_);
        const auto dirs = tree.walk();
        for (const char* path : {"Docs", "Docs/Temp", "LOST"}) {
            const ImageSlot* slot = tree.find(dirs, path);
            ASSERT_NE(slot, nullptr) << path;
            clusters_[path] = slot->cluster();
        }
        root_ = tree.rootCluster();
        stampDotEntry(clusters_["Docs"], DOCS_DOT);
        stampDotEntry(clusters_["LOST"], LOST_DOT);
        // LOST is made lost: the root no longer lists it.
        std::optional<int64_t> lost = tree.slotOffset(root_, "LOST       ");
        ASSERT_TRUE(lost);
        // 0xE5 as the first byte of a directory entry marks it as deleted in FAT. This write
        // changes one byte in the root; LOST's own cluster, with its "." entry and KEEP.TXT, is
        // not touched by it.
        const uint8_t deleted = 0xE5;
        ASSERT_TRUE(image_->write(*lost, std::span<const uint8_t>(&deleted, 1)));
        ASSERT_TRUE(image_->damage());
        SalvorRun search = runSalvorSearch(*image_, work_.path(), 437, {}, utc());
        ASSERT_EQ(search.child.exitStatus, 0) << search.child.output;
        searchLog_ = search.searchLog.value_or("");
    }

    // Rewrites the write time and date, at bytes 22 and 24 of the entry, low byte first. For
    // 2011-11-11 11:11:10 the time is 11 * 2048 + 11 * 32 + 5 = 0x5965, stored as 65 59, and the
    // date is 31 * 512 + 11 * 32 + 11 = 0x3F6B, stored as 6B 3F.
    void stampDotEntry(uint32_t cluster, const char* when) {
        const int64_t at = image_->layout().clusterSector(cluster) * IMAGE_SECTOR;
        // The "." entry must be the first slot of the directory's cluster; anything else there
        // means that the offset is wrong and nothing may be written.
        ASSERT_EQ(image_->read(at, 1)[0], '.');
        const uint16_t time = fatTime(when), date = fatDate(when);
        const uint8_t bytes[4] = {uint8_t(time), uint8_t(time >> 8), uint8_t(date), uint8_t(date >> 8)};
        ASSERT_TRUE(image_->write(at + 22, bytes));
    }

    /// A fresh directory holding the search log, and the copy run there.
    SalvorRun copy(const std::string& name, const std::vector<std::string>& words) {
        const fs::path dir = work_ / name;
        fs::create_directories(dir);
        std::ofstream(dir / "salv.txt", std::ios::binary) << searchLog_;
        return runSalvor(*image_, dir, words, utc());
    }

    // A folder that no entry names is restored under its cluster number, padded to six digits:
    // cluster 5 gives "000005". The map is read with at() because operator[] is not available in a
    // const method.
    std::string lostDirectory() const {
        char name[8];
        std::snprintf(name, sizeof name, "%06u", clusters_.at("LOST"));
        return name;
    }

    ScratchDirectory temp_{"salvor-empty"};
    ScratchDirectory work_{"salvor-empty-run"};
    std::optional<MkfsImage> image_;
    std::map<std::string, uint32_t> clusters_;
    uint32_t root_ = 0;
    std::string searchLog_;
    std::string error_;
};

TEST_P(EmptyFilesAndFolders, ATreeCopyRestoresEmptyFilesAndFoldersAndEveryFoldersTime) {
    SalvorRun run = copy("tree", {std::to_string(root_), "tree", "+lost"});
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    const fs::path out = work_ / "tree";
    for (const TreeFile& f : TREE.files) {
        // Nothing is restored under the path LOST, since that name went with the root's entry.
        if (f.path.rfind("LOST/", 0) == 0) continue;
        EXPECT_EQ(readWholeFile(out / f.path), contentOf(f.size)) << f.path;
        EXPECT_EQ(modified(out / f.path), utcSeconds(f.when)) << f.path;
    }
    for (const char* folder : {"Docs/Temp", "Docs/Deep/Inner"}) {
        EXPECT_TRUE(fs::is_directory(out / folder)) << folder;
        EXPECT_TRUE(fs::is_empty(out / folder)) << folder;
    }
    // Creating something in a folder sets the folder's own time to the present, so these checks
    // hold only if a folder gets its time after its contents are in place.
    for (const TreeDirectory& d : TREE.directories) {
        if (d.path == "LOST") continue;
        EXPECT_EQ(modified(out / d.path), utcSeconds(d.when)) << d.path << ": the time of its entry, not of its \".\"";
    }
    EXPECT_EQ(modified(out / lostDirectory()), utcSeconds(LOST_DOT)) << "no entry names it: its \".\" entry's time";

    // An empty file's line stays as the listing writes it.
    const size_t docs = searchLog_.find("\r\nDOCS\\\r\n");
    ASSERT_NE(docs, std::string::npos);
    // Starts at the line break that ends the heading and walks the section up to its blank line.
    // At the top of the loop, at stands on the break before the line to be read.
    for (size_t at = searchLog_.find("\r\n", docs + 2); at != std::string::npos;) {
        const size_t end = searchLog_.find("\r\n", at + 2);
        const std::string line = searchLog_.substr(at + 2, end - at - 2);
        if (line.empty()) break;
        // The short name takes columns 0 to 11, and the size is set to the right, so a lone 0
        // stands in column 22. REPORT.TXT does not match: the last 0 of its 100 has a digit before
        // it, not ten blanks.
        if (line.find("          0  ") == 12) {
            // The log ends its lines with CR LF, the program's output with a bare newline, so the
            // line is compared without its ending.
            EXPECT_NE(run.child.output.find("\n" + line + "\n"), std::string::npos) << line;
        }
        at = end;
    }
}

TEST_P(EmptyFilesAndFolders, EveryFormButErrnumMakesTheFolderOfASectionWithoutFiles) {
    SalvorRun dir = copy("dir", {std::to_string(clusters_["Docs/Temp"]), "dir"});
    ASSERT_EQ(dir.child.exitStatus, 0) << dir.child.output;
    EXPECT_TRUE(fs::is_directory(work_ / "dir/Docs/Temp"));
    // Docs/Temp was copied by its own cluster, not by way of its parent, and still must get the
    // time of the entry in Docs.
    EXPECT_EQ(modified(work_ / "dir/Docs/Temp"), utcSeconds("2019-02-03 04:05:06"));
    EXPECT_EQ(dir.child.output.find("DOCS\\TEMP\\\n"), std::string::npos) << "no listing of a section without files";

    SalvorRun errnum = copy("errnum", {std::to_string(clusters_["Docs/Temp"]), "dir", "errnum"});
    ASSERT_EQ(errnum.child.exitStatus, 0) << errnum.child.output;
    EXPECT_FALSE(fs::exists(work_ / "errnum/Docs")) << "ERRNUM takes only sections with wrong counts";
}

TEST_P(EmptyFilesAndFolders, AnEmptyFileThatCannotBeMadeGetsItsStatusWords) {
    struct Case {
        const char* name;
        std::vector<std::string> extraWords;
        std::string status;  // for both empty files
    };
    // The three ways to fail: a size of 0 is below a minimum of 1, a file of that name exists, or
    // a folder holds the name so that no file can be opened under it. The case names serve as
    // directory names too.
    const Case cases[] = {
        {"MIN", {"MIN", "1"}, "  < Min"},
        {"a file there", {}, "  Exists"},
        {"a folder there", {}, "  Open error"},
    };
    for (const Case& c : cases) {
        const fs::path target = work_ / c.name;
        fs::create_directories(target);
        if (std::string(c.name) == "a file there") {
            std::ofstream(target / ".nomedia") << "mine";
            std::ofstream(target / "__init__.py") << "mine";
        }
        if (std::string(c.name) == "a folder there") {
            fs::create_directories(target / ".nomedia");
            fs::create_directories(target / "__init__.py");
        }
        // The command line is built in order: the disk, the image's numbers, the copy request with
        // the folder's cluster, then the extra words of the case.
        std::vector<std::string> words = {"1"};
        for (const std::string& w : image_->numbers().words()) words.push_back(w);
        words.insert(words.end(), {"COPYFILES", std::to_string(clusters_["Docs"]), "NER"});
        words.insert(words.end(), c.extraWords.begin(), c.extraWords.end());
        SalvorRun run = runSalvor(*image_, target, words, utc());
        ASSERT_EQ(run.child.exitStatus, 0) << c.name << "\n" << run.child.output;
        size_t lines = 0;
        // Finds the lines by their size column and compares the end of each with the status. Docs
        // holds two empty files, .nomedia and __init__.py, so two lines must turn up; a lower
        // count would mean that one was passed over silently.
        for (size_t at = run.child.output.find("          0  "); at != std::string::npos;
             at = run.child.output.find("          0  ", at + 1)) {
            const size_t end = run.child.output.find('\n', at);
            EXPECT_EQ(run.child.output.substr(end - c.status.size(), c.status.size()), c.status) << c.name;
            ++lines;
        }
        EXPECT_EQ(lines, 2u) << c.name << "\n" << run.child.output;
        if (std::string(c.name) == "a file there") {
            // "Exists" must also mean that the file already there keeps its contents.
            EXPECT_EQ(readWholeFile(target / ".nomedia"), "mine");
        }
        if (std::string(c.name) == "MIN") {
            EXPECT_FALSE(fs::exists(target / ".nomedia"));
        }
        if (std::string(c.name) == "a folder there") {
            const std::string log = readWholeFile(target / "SALVOR.LOG").value_or("");
            EXPECT_NE(log.find(" Open error\r\n"), std::string::npos) << log;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, EmptyFilesAndFolders, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) { return "Fat" + std::to_string(param.param); });

}  // namespace
}  // namespace salvor::test
