// The copy run as users run it: a search of a damaged mtools image, then
// "salvor <cluster> tree" or "dir" in a directory that holds the search log.
// The tree comes back with its names, bytes and times, and nothing else. The
// directories' names come from the search log's path lines, so they are
// names the code page holds; the files' long names may hold any character.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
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

// Builds a FAT image with a known tree, takes LOST out of the root, damages the image and searches
// it once, then runs copies from the resulting log and compares the files on the host with this
// table. The fixture's SetUp does the part up to the log; each test then calls copy() with a
// directory name of its own and looks at what that directory holds and what the run printed. The
// table serves both as the source of the image and, through writtenBelow, as the expected result.
// A test that needs something in the way plants it in the run directory before it calls copy().
const WrittenTree TREE = {
    {
        {"Documents", "2019-05-06 07:08:10"},
        {"Documents/Ærø und Öl", "2018-02-03 04:05:06"},
        {"Documents/Ærø und Öl/Deep", "2018-02-04 10:00:00"},
        {"PROJECT", "2020-07-08 09:10:12"},
        {"LOST", "2016-03-03 03:03:02"},
        {"LOST/Inner", "2016-03-03 03:03:04"},
    },
    {
        {"Documents/Résumé Übersicht.txt", 3000, "2021-03-04 05:06:08"},
        {"Documents/Ærø und Öl/Αθήνα.txt", 100, "2018-02-03 04:05:08"},
        {"Documents/Ærø und Öl/Deep/DEEP.TXT", 70000, "2018-02-04 10:00:02"},
        {"PROJECT/A.BIN", 4096, "2020-07-08 09:10:14"},
        {"PROJECT/B long name.bin", 2049, "2020-07-08 09:10:16"},
        {"LOST/FILE.TXT", 1234, "2016-03-03 03:03:06"},
        {"LOST/Inner/INNER.TXT", 4100, "2016-03-03 03:03:08"},
        {"TOP.TXT", 10, "2014-04-04 04:04:04"},
    },
};

/// Every file below root, by its path relative to root, with its content and time.
std::map<std::string, std::pair<std::string, int64_t>> filesBelow(const fs::path& root) {
    // The iterator does not descend into linked directories by default, so files behind a planted
    // directory link are not counted as copied.
    std::map<std::string, std::pair<std::string, int64_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || addedByTheCopyRun(fs::relative(entry.path(), root))) continue;
        struct stat info {};
        ::stat(entry.path().c_str(), &info);
        // Times are compared exactly. FAT keeps write times in steps of two seconds, which is why
        // the times in TREE all have even seconds. A file that cannot be read counts as empty and
        // so differs from any written file, as none of those has size 0.
        files[fs::relative(entry.path(), root)] = {readWholeFile(entry.path()).value_or(""), int64_t(info.st_mtime)};
    }
    return files;
}

/// The written files below a prefix, as a copy must restore them, paths made relative to it.
std::map<std::string, std::pair<std::string, int64_t>> writtenBelow(const std::string& prefix,
                                                                  const std::string& replaced = "") {
    std::map<std::string, std::pair<std::string, int64_t>> files;
    for (const TreeFile& f : TREE.files) {
        // rfind with position 0 only tests whether the path begins with the prefix; an empty
        // prefix takes every file.
        if (f.path.rfind(prefix, 0) != 0) continue;
        // The prefix is cut off and the replacement put in its place: with "LOST/" and "000123/",
        // "LOST/Inner/INNER.TXT" becomes "000123/Inner/INNER.TXT". Passing the same text twice
        // keeps the path as it was written.
        files[replaced + f.path.substr(prefix.size())] = {contentOf(f.size), utcSeconds(f.when)};
    }
    return files;
}

// The parameter is the FAT width given to imageWithTree. GoogleTest makes a new fixture for each
// test, so each one has its own image, search and scratch directories, and may change searchLog_
// without touching the others.
class CopyRun : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        image_ = imageWithTree(temp_ / "copy.img", GetParam(), TreeDisk::wide, temp_ / "tree", TREE, error_);
        ASSERT_TRUE(image_) << error_;
        FatImageTree tree(*image_);
        // The walk must come before LOST is unlisted and the image damaged: the tests need the
        // cluster numbers of directories that can no longer be reached from the root afterwards.
        const auto dirs = tree.walk();
        for (const char* path : {"Documents", "PROJECT", "LOST", "LOST/Inner"}) {
            const ImageSlot* slot = tree.find(dirs, path);
            ASSERT_NE(slot, nullptr) << path;
            clusters_[path] = slot->cluster();
        }
        // LOST is made lost: the root no longer lists it.
        std::optional<int64_t> lost = tree.slotOffset(tree.rootCluster(), "LOST       ");
        // The name is given as the directory entry stores it, eleven characters padded with blanks
        // and without a dot.
        ASSERT_TRUE(lost);
        // 0xE5 in the first byte of a FAT directory entry marks it as deleted. Only this byte
        // changes, so the clusters of LOST and of what lies below it keep their content and their
        // chains, and the search can still find them.
        const uint8_t deleted = 0xE5;
        ASSERT_TRUE(image_->write(*lost, std::span<const uint8_t>(&deleted, 1)));
        ASSERT_TRUE(image_->damage());
        root_ = int32_t(tree.rootCluster());
        // Code page 850 holds all characters of the directory names in TREE; 437 has no "ø", and
        // the path lines would then lose part of a name.
        SalvorRun search = runSalvorSearch(*image_, work_.path(), 850, {}, utc());
        ASSERT_EQ(search.child.exitStatus, 0) << search.child.output;
        searchLog_ = search.searchLog.value_or("");
    }

    /// A fresh directory holding only the search log, and the copy run there.
    SalvorRun copy(const std::vector<std::string>& words, const std::string& name) {
        // The directory may exist already. Tests use this to plant files or links in it first, so
        // the same name must not be used for two runs in one test.
        const fs::path dir = work_ / name;
        fs::create_directories(dir);
        // The log is written from searchLog_ as it is at the time of the call, so a test can edit
        // it beforehand. The temporary stream is closed at the end of this statement, before the
        // run starts to read the file.
        std::ofstream(dir / "salv.txt", std::ios::binary) << searchLog_;
        return runSalvor(*image_, dir, words, utc());
    }
    // The log is taken out because copy() put it there itself; what remains must have come from
    // the run or been planted by the test.
    std::map<std::string, std::pair<std::string, int64_t>> copied(const std::string& name) {
        auto files = filesBelow(work_ / name);
        files.erase("salv.txt");
        return files;
    }
    // Compares in both directions, so that a file too many fails as well as one missing. The
    // failures are not fatal, and one run reports all the differences.
    void expectFiles(const std::map<std::string, std::pair<std::string, int64_t>>& got,
                     const std::map<std::string, std::pair<std::string, int64_t>>& want) {
        for (const auto& [path, file] : want) {
            auto it = got.find(path);
            if (it == got.end()) {
                ADD_FAILURE() << "missing " << path;
                continue;
            }
            EXPECT_EQ(it->second.first, file.first) << path;
            EXPECT_EQ(it->second.second, file.second) << path;
        }
        for (const auto& [path, file] : got) {
            if (!want.count(path)) ADD_FAILURE() << "extra " << path;
        }
    }

    // FAT times carry no time zone. With TZ set to UTC the times on the host can be compared with
    // utcSeconds, whatever zone the machine is in. Search and copy must get the same options, so
    // that both read names and times alike.
    static ChildOptions utc() {
        ChildOptions options;
        options.env["TZ"] = "UTC";
        options.env["CODEPAGE"] = "850";
        return options;
    }

    ScratchDirectory temp_{"salvor-copyrun"};
    // Run directories lie in here, apart from the image, so a test can also check the places
    // beside and above a run directory.
    ScratchDirectory work_{"salvor-copyrun-work"};
    std::optional<MkfsImage> image_;
    // First clusters by path, as they were before the damage. Only the paths listed in SetUp are
    // present; operator[] would give 0 for another one.
    std::map<std::string, uint32_t> clusters_;
    int32_t root_ = 0;
    std::string searchLog_;
    std::string error_;
};

TEST_P(CopyRun, TheRootsTreeComesBackWhole) {
    SalvorRun run = copy({std::to_string(root_), "tree"}, "tree");
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    auto want = writtenBelow("");
    // The lost files are not expected, as the root no longer leads to them. erase returns the next
    // iterator, so the loop must not advance again after it.
    for (auto it = want.begin(); it != want.end();) it = it->first.rfind("LOST/", 0) == 0 ? want.erase(it) : std::next(it);
    expectFiles(copied("tree"), want);
}

TEST_P(CopyRun, LostTreesComeWithPlusLostAndAloneWithLost) {
    // The lost directory's path begins "?" + its cluster in six digits; the "?" is dropped.
    char component[16];
    // Cluster 123 gives "000123/". The largest 32-bit number has ten digits, so with the slash and
    // the final zero it still fits the buffer.
    std::snprintf(component, sizeof component, "%06u/", clusters_["LOST"]);
    SalvorRun plus = copy({std::to_string(root_), "tree", "+lost"}, "plus");
    ASSERT_EQ(plus.child.exitStatus, 0) << plus.child.output;
    auto want = writtenBelow("");
    for (auto it = want.begin(); it != want.end();) it = it->first.rfind("LOST/", 0) == 0 ? want.erase(it) : std::next(it);
    // Only the name LOST is gone, as it stood in the unlisted entry. Inner is still named by the
    // listing of its parent, so its files are expected below the number under their old name.
    auto lostFiles = writtenBelow("LOST/", component);
    want.insert(lostFiles.begin(), lostFiles.end());
    expectFiles(copied("plus"), want);

    // Without the plus, the same root cluster yields the lost files alone.
    SalvorRun only = copy({std::to_string(root_), "tree", "lost"}, "only");
    ASSERT_EQ(only.child.exitStatus, 0) << only.child.output;
    expectFiles(copied("only"), lostFiles);
}

TEST_P(CopyRun, OneDirectoryWithDirAndASubtreeWithTree) {
    // PROJECT has no subdirectories, so "dir" must bring all its files. They arrive below PROJECT/
    // and not directly in the run directory.
    SalvorRun dir = copy({std::to_string(clusters_["PROJECT"]), "dir"}, "dir");
    ASSERT_EQ(dir.child.exitStatus, 0) << dir.child.output;
    expectFiles(copied("dir"), writtenBelow("PROJECT/", "PROJECT/"));

    SalvorRun tree = copy({std::to_string(clusters_["Documents"]), "tree"}, "sub");
    ASSERT_EQ(tree.child.exitStatus, 0) << tree.child.output;
    expectFiles(copied("sub"), writtenBelow("Documents/", "Documents/"));
}

TEST_P(CopyRun, ANonEmptyTargetIsSkippedAndAnUnknownClusterIsNamed) {
    fs::create_directories(work_ / "busy/PROJECT");
    std::ofstream(work_ / "busy/PROJECT/mine.txt") << "mine";
    // An unknown cluster first and a blocked directory second: the run must get past both, report
    // each and still end with status 0.
    SalvorRun run = copy({"4999", std::to_string(clusters_["PROJECT"]), "dir"}, "busy");
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    EXPECT_NE(run.child.output.find(" 4999         Directory cluster not found.\n"), std::string::npos) << run.child.output;
    EXPECT_NE(run.child.output.find("\\PROJECT\\ not empty.\n"), std::string::npos) << run.child.output;
    auto files = copied("busy");
    // Only the planted mine.txt may be there; a second file would mean that PROJECT was copied
    // after all.
    EXPECT_EQ(files.size(), 1u);
}

TEST_P(CopyRun, ALostDirectoryIsNamedInItsMessagesAsItIsMade) {
    // LOST's path line is "?" + its cluster in six digits; its target has no "?".
    char lost[16];
    std::snprintf(lost, sizeof lost, "%06u", clusters_["LOST"]);
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        bool targetIsFile;       // a file where the directory goes
        const char* planted;     // a file planted inside the target
        const char* message;     // after the target's name
    };
    // An empty message marks the case in which the run ends with status 1 inside the directory;
    // the other two report the target, skip it and end with 0.
    const Case CASES[] = {
        {"not empty", {}, false, "mine.txt", " not empty.\n"},
        {"cannot be entered", {}, true, nullptr, " cannot be entered.\n"},
        // With NER the copy goes in and ends at the rename script found there.
        {"the copy ends inside it", {"DOS", "NER"}, false, "LONGNAME.BAT", ""},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        // planted is null exactly when the target is a file, so it must not be used for the name
        // then. The names are "lost-mine.txt", "lost-file" and "lost-LONGNAME.BAT".
        const std::string name = std::string("lost-") + (c.targetIsFile ? "file" : c.planted);
        const fs::path target = fs::path(work_.path()) / name / lost;
        if (c.targetIsFile) {
            fs::create_directories(target.parent_path());
            std::ofstream(target) << "mine";
        } else {
            fs::create_directories(target);
            std::ofstream(target / c.planted) << "mine";
        }
        std::vector<std::string> words = {std::to_string(clusters_["LOST"]), "dir"};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        SalvorRun run = copy(words, name);
        const std::string& screen = run.child.output;
        if (*c.message != '\0') {
            EXPECT_EQ(run.child.exitStatus, 0) << screen;
            EXPECT_NE(screen.find(name + "\\" + lost + "\\" + c.message), std::string::npos) << screen;
        } else {
            EXPECT_EQ(run.child.exitStatus, 1) << screen;
            // The directory line must show the number without "?", as the directory is named on
            // the host.
            EXPECT_NE(screen.find("LONGNAME.BAT already exists.\nDirectory: " + std::string(lost) + "\\\n"),
                      std::string::npos)
                << screen;
        }
    }
}

TEST_P(CopyRun, HostilePathLinesEnterNothingOutsideTheStartDirectory) {
    // Hand-edited path lines of the PROJECT section.
    const std::string original = "PROJECT\\\r\n";
    // The section holds its path on two lines in a row. Searching for both, with the line end
    // before them, finds the section's head and not some other mention of PROJECT.
    const size_t at = searchLog_.find("\r\nPROJECT\\\r\nPROJECT\\\r\n");
    ASSERT_NE(at, std::string::npos);
    const std::string kept = searchLog_;
    // In turn: steps upwards, an empty component in the middle, a path from the root, and a
    // component of 300 characters, longer than the 255 bytes that common Linux file systems allow
    // for a name.
    for (const std::string& hostile : {std::string("..\\..\\escaped\\"), std::string("PROJECT\\\\x\\"),
                                       std::string("\\etc\\"), std::string(300, 'L') + "\\"}) {
        SCOPED_TRACE(hostile);
        // The position was found in the unedited log, so each edit must start from that again.
        searchLog_ = kept;
        // The replaced length is the whole match: 2 for the leading line end and twice the 10
        // characters of the path line, 22 in all. Both path lines get the same text.
        searchLog_.replace(at, 2 + 2 * original.size(), "\r\n" + hostile + "\r\n" + hostile + "\r\n");
        // The four lengths are 14, 11, 5 and 301, so each run has a directory of its own.
        const std::string name = "hostile" + std::to_string(hostile.size());
        SalvorRun run = copy({std::to_string(root_), "tree"}, name);
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
        EXPECT_NE(run.child.output.find(" cannot be entered.\n"), std::string::npos) << run.child.output;
        for (const auto& [path, file] : copied(name)) {
            EXPECT_EQ(path.find(".."), std::string::npos) << path;
            EXPECT_EQ(path.rfind("PROJECT", 0), std::string::npos) << path << ": the section is not copied elsewhere";
        }
    }
    searchLog_ = kept;
    // Two steps up from a run directory lead to the parent of work_, where the first path would
    // have landed. The next check covers a single step up.
    EXPECT_FALSE(fs::exists(fs::path(work_.path()).parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(work_ / "escaped"));
}

TEST_P(CopyRun, ASymbolicLinkInTheTargetTreeIsNeverFollowed) {
    // Each case plants a link in a fresh run directory, pointing out of it to
    // a destination that must stay as it was.
    struct Case {
        const char* name;
        std::vector<std::string> words;       // after the cluster
        std::string request;                  // the requested directory: "" for the root
        const char* link;                     // relative to the run directory
        bool destinationHoldsAFile;
        std::vector<std::string> notEntered;  // targets reported as " cannot be entered."
        std::string copiedFile;               // one file still copied as usual, "" for none
    };
    const std::string deep = "Documents\\\xC6r\x9B und \x99l\\";  // as the 850 path line holds it
    // A link blocks its own directory and those below it: at Documents three targets are refused,
    // deeper down only two, and the files directly in Documents still arrive. One file name is
    // split into two literals because the "b" after \x9C would otherwise be read as part of the
    // hex escape.
    const Case CASES[] = {
        {"tree, link at the top, empty destination", {"tree"}, "", "Documents", false,
         {"Documents\\", deep, deep + "Deep\\"}, "PROJECT/A.BIN"},
        {"tree, link at the top, destination not empty", {"tree"}, "", "Documents", true,
         {"Documents\\", deep, deep + "Deep\\"}, "TOP.TXT"},
        {"tree, link deep inside", {"tree"}, "", "Documents/\xC3\x86r\xC3\xB8 und \xC3\x96l", false,
         {deep, deep + "Deep\\"}, "Documents/R\xC3\xA9sum\xC3\xA9 \xC3\x9C" "bersicht.txt"},
        {"dir", {"dir"}, "PROJECT", "PROJECT", false, {"PROJECT\\"}, ""},
        {"dir with NER, destination not empty", {"dir", "NER"}, "PROJECT", "PROJECT", true, {"PROJECT\\"}, ""},
        {"tree with NER", {"tree", "NER"}, "Documents", "Documents", true, {"Documents\\", deep, deep + "Deep\\"},
         ""},
    };
    int n = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string name = "link" + std::to_string(++n);
        const fs::path run = fs::path(work_.path()) / name;
        // The destination lies beside the run directory, so anything found in it can only have
        // come through the link.
        const fs::path destination = fs::path(work_.path()) / (name + "-elsewhere");
        fs::create_directories(destination);
        if (c.destinationHoldsAFile) std::ofstream(destination / "mine.txt") << "mine";
        fs::create_directories((run / c.link).parent_path());
        // The link has to be in place before copy() runs, where the copy would otherwise make the
        // directory.
        fs::create_directory_symlink(destination, run / c.link);

        // The cast gives both branches the same unsigned type.
        std::vector<std::string> words = {std::to_string(c.request.empty() ? uint32_t(root_) : clusters_[c.request])};
        words.insert(words.end(), c.words.begin(), c.words.end());
        SalvorRun result = copy(words, name);
        const std::string& screen = result.child.output;
        EXPECT_EQ(result.child.exitStatus, 0) << screen;
        for (const std::string& target : c.notEntered) {
            std::string shown;
            // The screen text is searched as UTF-8, so the three bytes of deep outside ASCII are
            // turned into their two-byte sequences first.
            for (char ch : target) shown += ch == '\x9B' ? "\xC3\xB8" : ch == '\xC6' ? "\xC3\x86" : ch == '\x99' ? "\xC3\x96" : std::string(1, ch);
            EXPECT_NE(screen.find(name + "\\" + shown + " cannot be entered.\n"), std::string::npos) << shown << "\n" << screen;
        }
        // "  Saved" must appear exactly when the case expects a file. Without one, the requested
        // directory itself is behind the link and nothing may be saved.
        EXPECT_EQ(screen.find("  Saved") != std::string::npos, !c.copiedFile.empty()) << screen;
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(destination)) left.push_back(entry.path().filename());
        EXPECT_EQ(left, c.destinationHoldsAFile ? std::vector<std::string>{"mine.txt"} : std::vector<std::string>{});
        // The link must also survive: replacing it with a real directory would leave the
        // destination untouched, yet change what the user had there.
        EXPECT_TRUE(fs::is_symlink(run / c.link));
        if (!c.copiedFile.empty()) {
            // symlink_status does not follow a link at the end of the path, so the copied file
            // itself must be a regular one.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(run / c.copiedFile))) << c.copiedFile;
        }
    }
}

TEST_P(CopyRun, ASymbolicLinkWhereAFileGoesIsAFileThatExists) {
    const fs::path run = fs::path(work_.path()) / "filelink";
    fs::create_directories(run / "PROJECT");
    std::ofstream(work_ / "victim") << "mine";
    fs::create_symlink(work_ / "victim", run / "PROJECT/A.BIN");
    // This link points to nothing. A plain check for existence follows links and would call the
    // name free, and opening it for writing would then create the file "nowhere".
    fs::create_symlink(work_ / "nowhere", run / "PROJECT/B long name.bin");
    // NER is needed here, as PROJECT already holds the links and would otherwise be skipped as not
    // empty.
    SalvorRun result = copy({std::to_string(clusters_["PROJECT"]), "dir", "NER"}, "filelink");
    const std::string& screen = result.child.output;
    EXPECT_EQ(result.child.exitStatus, 0) << screen;
    EXPECT_EQ(readWholeFile(work_ / "victim"), "mine");
    EXPECT_FALSE(fs::exists(work_ / "nowhere"));
    size_t exists = 0;
    // PROJECT has two files and both names are taken by links, so the message must come twice.
    for (size_t at = screen.find("  Exists\n"); at != std::string::npos; at = screen.find("  Exists\n", at + 1)) ++exists;
    EXPECT_EQ(exists, 2u) << screen;
}

// Runs every test above once for each FAT width; the suffix Fat16 or Fat32 in the test's name
// tells which one failed.
INSTANTIATE_TEST_SUITE_P(FileSystems, CopyRun, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) { return "Fat" + std::to_string(param.param); });

}  // namespace
}  // namespace salvor::test
