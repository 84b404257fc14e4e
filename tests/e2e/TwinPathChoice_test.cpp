// Which directories a copy run takes, on an mtools image whose directory
// names code page 437 cannot hold at all: under 437 their path lines are
// empty, or the parent's path for two siblings alike. With the search log's
// twin the copy run finds and chooses them by their exact long paths; without
// it the path lines decide, with what follows from them.

#include <gtest/gtest.h>

#include <cstdio>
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

// Every directory but Projects is named in letters 437 lacks; Отчёты and
// Планы differ only in such letters. Потеря is made lost below.
const WrittenTree TREE = {
    {
        {"Москва", "2019-05-06 07:08:10"},
        {"Москва/Минск", "2019-05-06 07:08:12"},
        {"東京", "2018-02-03 04:05:06"},
        {"Projects", "2017-01-01 00:00:02"},
        {"Projects/Отчёты", "2017-01-01 00:00:04"},
        {"Projects/Планы", "2017-01-01 00:00:06"},
        {"Потеря", "2016-06-06 06:06:06"},
        {"Потеря/Внутри", "2016-06-06 06:06:08"},
    },
    {
        {"Москва/Moscow.txt", 700, "2021-03-04 05:06:08"},
        {"Москва/Минск/Minsk.txt", 3000, "2020-01-02 03:04:06"},
        {"東京/Tokyo.bin", 5000, "2018-02-03 04:05:08"},
        {"Projects/Plan.txt", 100, "2017-01-01 00:00:08"},
        {"Projects/Отчёты/Report.txt", 200, "2017-01-01 00:00:10"},
        {"Projects/Планы/Plans.txt", 300, "2017-01-01 00:00:12"},
        {"Потеря/Lost.txt", 400, "2016-06-06 06:06:10"},
        {"Потеря/Внутри/Inner.txt", 500, "2016-06-06 06:06:12"},
        {"TOP.TXT", 1, "2015-05-05 05:05:04"},
    },
};

using Files = std::map<std::string, std::string>;  // relative path → content

/// The written files below a directory ("" for all), renamed by the rule.
Files writtenBelow(const std::string& directory, bool subtree, const std::string& lostAs = "") {
    Files files;
    const std::string prefix = directory.empty() ? "" : directory + "/";
    for (const TreeFile& f : TREE.files) {
        if (f.path.rfind(prefix, 0) != 0) continue;
        const std::string rest = f.path.substr(prefix.size());
        if (!subtree && rest.find('/') != std::string::npos) continue;
        std::string path = f.path;
        if (path.rfind("Потеря/", 0) == 0) {
            if (lostAs.empty()) continue;
            path.replace(0, std::string("Потеря").size(), lostAs);
        }
        files[path] = contentOf(f.size);
    }
    return files;
}

Files filesBelow(const fs::path& root) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), root);
        if (relative == "salv.txt" || relative == "salv.jsonl" || addedByTheCopyRun(relative)) continue;
        files[relative] = readWholeFile(entry.path()).value_or("");
    }
    return files;
}

std::string listing(const Files& files) {
    std::string text;
    for (const auto& [path, content] : files) text += path + " (" + std::to_string(content.size()) + ")\n";
    return text;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

/// The long path line of the section of a cluster: the second line after its
/// "Directory cluster:" line.
std::optional<std::string> longPathLine(const std::string& log, const std::string& cluster) {
    std::vector<std::string> lines;
    for (size_t from = 0; from < log.size();) {
        const size_t end = log.find("\r\n", from);
        lines.push_back(log.substr(from, end - from));
        if (end == std::string::npos) break;
        from = end + 2;
    }
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].rfind("Directory cluster:", 0) != 0) continue;
        const size_t digits = lines[i].find_first_not_of(' ', 18);
        if (digits != std::string::npos && lines[i].substr(digits) == cluster) return lines[i + 2];
    }
    return std::nullopt;
}

class TwinPathChoice : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        image_ = imageWithTree(temp_ / "names.img", GetParam(), TreeDisk::wide, temp_ / "tree", TREE, error_);
        ASSERT_TRUE(image_) << error_;
        FatImageTree tree(*image_);
        const auto dirs = tree.walk();
        for (const TreeDirectory& d : TREE.directories) {
            const ImageSlot* slot = tree.find(dirs, d.path);
            ASSERT_NE(slot, nullptr) << d.path;
            clusters_[d.path] = std::to_string(slot->cluster());
        }
        root_ = std::to_string(tree.rootCluster());
        // Потеря is made lost: the root no longer lists it.
        const ImageSlot* lost = tree.find(dirs, "Потеря");
        std::optional<int64_t> at = tree.slotOffset(tree.rootCluster(), lost->name8() + lost->ext3());
        ASSERT_TRUE(at);
        const uint8_t deleted = 0xE5;
        ASSERT_TRUE(image_->write(*at, std::span<const uint8_t>(&deleted, 1)));
        char component[16];
        std::snprintf(component, sizeof component, "%06u", lost->cluster());
        lostAs_ = component;
        ASSERT_TRUE(image_->damage());

        fs::create_directories(work_ / "search");
        SalvorRun search = runSalvorSearch(*image_, work_ / "search", 437, {}, options());
        ASSERT_EQ(search.child.exitStatus, 0) << search.child.output;
        log_ = search.searchLog.value_or("");
        twin_ = readWholeFile(work_ / "search/salv.jsonl").value_or("");
        ASSERT_FALSE(twin_.empty());
    }

    /// The copy run in a fresh directory holding the search log, and the twin when asked.
    SalvorRun copy(const std::string& name, const std::vector<std::string>& words, bool withTwin,
                   const std::string& twin = "") {
        const fs::path dir = work_ / name;
        fs::create_directories(dir);
        std::ofstream(dir / "salv.txt", std::ios::binary) << log_;
        if (withTwin) std::ofstream(dir / "salv.jsonl", std::ios::binary) << (twin.empty() ? twin_ : twin);
        return runSalvor(*image_, dir, words, options());
    }
    Files copied(const std::string& name) { return filesBelow(work_ / name); }

    static ChildOptions options() {
        ChildOptions o;
        o.env["TZ"] = "UTC";
        o.env["CODEPAGE"] = "437";
        return o;
    }

    ScratchDirectory temp_{"salvor-twinchoice"};
    ScratchDirectory work_{"salvor-twinchoice-work"};
    std::optional<MkfsImage> image_;
    std::map<std::string, std::string> clusters_;  // directory path → its cluster's word
    std::string root_, lostAs_, log_, twin_;
    std::string error_;
};

TEST_P(TwinPathChoice, UnderCodePage437ThePathLinesOfTheseDirectoriesAreEmptyOrTheParents) {
    struct Case {
        const char* directory;
        const char* longPathLine;
    };
    const Case CASES[] = {
        {"Москва", ""}, {"Москва/Минск", ""}, {"東京", ""},
        {"Projects", "Projects\\"}, {"Projects/Отчёты", "Projects\\"}, {"Projects/Планы", "Projects\\"},
    };
    for (const Case& c : CASES) EXPECT_EQ(longPathLine(log_, clusters_[c.directory]), c.longPathLine) << c.directory;
}

TEST_P(TwinPathChoice, WithTheTwinDirRestoresEachDirectoryAloneUnderItsExactName) {
    for (const TreeDirectory& d : TREE.directories) {
        if (d.path.rfind("Потеря", 0) == 0) continue;
        SCOPED_TRACE(d.path);
        const std::string name = "dir" + clusters_[d.path];
        SalvorRun run = copy(name, {clusters_[d.path], "dir"}, true);
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
        EXPECT_EQ(run.child.output.find("not found"), std::string::npos) << run.child.output;
        EXPECT_EQ(run.child.output.find("not empty"), std::string::npos) << run.child.output;
        EXPECT_EQ(listing(copied(name)), listing(writtenBelow(d.path, false)));
        EXPECT_TRUE(copied(name) == writtenBelow(d.path, false)) << "the bytes";
    }
}

TEST_P(TwinPathChoice, WithTheTwinTreeRestoresEverySubtreeWithNothingMergedOrSkipped) {
    struct Case {
        const char* name;
        std::string cluster;
        std::vector<std::string> keywords;
        Files want;
    };
    Files lostOnly;
    for (const auto& [path, content] : writtenBelow("", true, lostAs_)) {
        if (path.rfind(lostAs_, 0) == 0) lostOnly[path] = content;
    }
    const Case CASES[] = {
        {"root", root_, {"tree"}, writtenBelow("", true)},
        {"root with lost", root_, {"tree", "+lost"}, writtenBelow("", true, lostAs_)},
        {"lost only", root_, {"tree", "lost"}, lostOnly},
        {"Москва", clusters_["Москва"], {"tree"}, writtenBelow("Москва", true)},
        {"Projects", clusters_["Projects"], {"tree"}, writtenBelow("Projects", true)},
        {"Отчёты", clusters_["Projects/Отчёты"], {"tree"}, writtenBelow("Projects/Отчёты", true)},
        {"the lost directory", clusters_["Потеря"], {"tree"}, lostOnly},
    };
    int n = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string name = "tree" + std::to_string(n++);
        std::vector<std::string> words = {c.cluster};
        words.insert(words.end(), c.keywords.begin(), c.keywords.end());
        SalvorRun run = copy(name, words, true);
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
        EXPECT_EQ(run.child.output.find("not empty"), std::string::npos) << run.child.output;
        EXPECT_EQ(run.child.output.find("cannot be"), std::string::npos) << run.child.output;
        EXPECT_EQ(listing(copied(name)), listing(c.want));
        EXPECT_TRUE(copied(name) == c.want) << "the bytes";
    }
}

TEST_P(TwinPathChoice, TwoSectionsWithOneExactPathAreBothCopiedIntoIt) {
    // As an obsolete copy beside the live directory would: Планы's section
    // given Отчёты's exact path.
    std::string twin = twin_;
    const std::string plans = "\"longPath\":\"Projects\\\\Планы\\\\\"";
    const size_t at = twin.find(plans);
    ASSERT_NE(at, std::string::npos);
    twin.replace(at, plans.size(), "\"longPath\":\"Projects\\\\Отчёты\\\\\"");
    SalvorRun run = copy("same", {clusters_["Projects/Отчёты"], "dir", "ner"}, true, twin);
    ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
    Files want = writtenBelow("Projects/Отчёты", false);
    want["Projects/Отчёты/Plans.txt"] = contentOf(300);
    EXPECT_EQ(listing(copied("same")), listing(want));
}

TEST_P(TwinPathChoice, WithoutTheTwinThePathLinesDecide) {
    // An empty path line is no path: the directory is not found.
    SalvorRun moscow = copy("moscow", {clusters_["Москва"], "dir"}, false);
    ASSERT_EQ(moscow.child.exitStatus, 0) << moscow.child.output;
    std::string notFound = " " + clusters_["Москва"] + " ";
    notFound.resize(14, ' ');
    EXPECT_NE(moscow.child.output.find(notFound + "Directory cluster not found.\n"), std::string::npos)
        << moscow.child.output;
    EXPECT_TRUE(copied("moscow").empty());

    // Отчёты's path line is "Projects\", the path line of Projects and Планы
    // too: the first of the three, Projects itself, fills the directory, the
    // other two find it not empty.
    const Files projectsAlone = writtenBelow("Projects", false);
    SalvorRun reports = copy("reports", {clusters_["Projects/Отчёты"], "dir"}, false);
    ASSERT_EQ(reports.child.exitStatus, 0) << reports.child.output;
    EXPECT_EQ(occurrences(reports.child.output, "\\Projects\\ not empty.\n"), 2u) << reports.child.output;
    EXPECT_EQ(listing(copied("reports")), listing(projectsAlone));

    // A tree from the root: the blanked directories' files land in the start
    // directory itself, and Projects' subdirectories are skipped.
    SalvorRun tree = copy("tree", {root_, "tree"}, false);
    ASSERT_EQ(tree.child.exitStatus, 0) << tree.child.output;
    EXPECT_EQ(occurrences(tree.child.output, "\\Projects\\ not empty.\n"), 2u) << tree.child.output;
    Files want = projectsAlone;
    for (const char* file : {"Москва/Moscow.txt", "Москва/Минск/Minsk.txt", "東京/Tokyo.bin", "TOP.TXT"}) {
        const std::string path = file;
        want[path.substr(path.rfind('/') + 1)] = writtenBelow("", true).at(path);
    }
    EXPECT_EQ(listing(copied("tree")), listing(want));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, TwinPathChoice, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) { return "Fat" + std::to_string(param.param); });

}  // namespace
}  // namespace salvor::test
