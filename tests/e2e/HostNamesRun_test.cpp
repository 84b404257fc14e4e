// Names from the disk as the host gets them, on an mtools image whose long
// names are then given control characters and a final dot: a final "." goes,
// and each control character becomes U+F700 + its value, in file and
// directory names alike, so no escape sequence or line break reaches a host
// name and no two names share one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

namespace fs = std::filesystem;

// Each "#" becomes a control character, each "@" a dot, once on the image;
// capitals make mtools write long names for them all.
const WrittenTree TREE = {
    {{"Esc#dir@", "2019-05-06 07:08:10"}},
    {
        {"Esc#dir@/Tab#here.txt", 100, "2021-03-04 05:06:08"},
        {"Esc#dir@/Tab here.txt", 200, "2021-03-04 05:06:10"},  // what the logs make of the one before
        {"Esc#dir@/trailingdot@", 300, "2021-03-04 05:06:12"},
        {"Esc#dir@/line#break", 400, "2021-03-04 05:06:14"},
    },
};

struct Patch {
    std::string written;  // the long name as mtools wrote it
    size_t unit;          // which of its units
    uint16_t value;
};
const Patch PATCHES[] = {
    {"Esc#dir@", 3, 0x1B}, {"Esc#dir@", 7, '.'}, {"Tab#here.txt", 3, 0x09},
    {"trailingdot@", 11, '.'}, {"line#break", 4, 0x0A},
};

// The host names they must come back under: U+F71B, U+F709 and U+F70A.
const std::string DIRECTORY = "Esc\xEF\x9C\x9B" "dir";
const std::set<std::string> FILES = {"Tab\xEF\x9C\x89here.txt", "Tab here.txt", "trailingdot",
                                     "line\xEF\x9C\x8A" "break"};

// Where the 13 units of a long-name piece lie in its slot.
constexpr size_t UNIT_OFFSETS[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

std::set<std::string> namesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (!addedByTheCopyRun(entry.path().filename())) names.insert(entry.path().filename());
    }
    return names;
}

class HostNamesRun : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        image_ = imageWithTree(temp_ / "names.img", GetParam(), TreeDisk::wide, temp_ / "tree", TREE, error_);
        ASSERT_TRUE(image_) << error_;
        FatImageTree tree(*image_);
        const auto dirs = tree.walk();
        const ImageSlot* dir = tree.find(dirs, "Esc#dir@");
        ASSERT_NE(dir, nullptr);
        directory_ = dir->cluster();
        root_ = tree.rootCluster();
        // Every place is found before anything is written: a patched name is another name.
        std::vector<std::pair<int64_t, uint16_t>> units;
        for (const Patch& p : PATCHES) {
            std::optional<int64_t> at = unitOffset(tree, p);
            ASSERT_TRUE(at) << p.written;
            units.emplace_back(*at, p.value);
        }
        for (const auto& [at, value] : units) {
            const uint8_t unit[2] = {uint8_t(value), uint8_t(value >> 8)};
            ASSERT_TRUE(image_->write(at, std::span<const uint8_t>(unit, 2)));
        }
        ASSERT_TRUE(image_->damage());
    }

    /// Where one unit of the name's only long-name piece lies, in the slot right before its entry.
    std::optional<int64_t> unitOffset(const FatImageTree& tree, const Patch& p) const {
        for (uint32_t cluster : {root_, directory_}) {
            for (const ImageSlot& slot : tree.directorySlots(cluster)) {
                if (slot.longName != utf16(p.written)) continue;
                std::optional<int64_t> at = tree.slotOffset(cluster, slot.name8() + slot.ext3());
                if (at) return *at - 32 + int64_t(UNIT_OFFSETS[p.unit]);
            }
        }
        return std::nullopt;
    }

    SalvorRun run(const std::string& name, const std::vector<std::string>& words, bool withTwin = true) {
        const fs::path dir = work_ / name;
        fs::create_directories(dir);
        std::ofstream(dir / "salv.txt", std::ios::binary) << searchLog_;
        if (withTwin) std::ofstream(dir / "salv.jsonl", std::ios::binary) << twin_;
        return runSalvor(*image_, dir, words, options());
    }
    static ChildOptions options() {
        ChildOptions o;
        o.env["TZ"] = "UTC";
        o.env["CODEPAGE"] = "850";
        return o;
    }
    void search() {
        const fs::path dir = work_ / "search";
        fs::create_directories(dir);
        SalvorRun run = runSalvorSearch(*image_, dir, 850, {}, options());
        ASSERT_EQ(run.child.exitStatus, 0) << run.child.output;
        searchLog_ = run.searchLog.value_or("");
        twin_ = readWholeFile(dir / "salv.jsonl").value_or("");
        ASSERT_FALSE(twin_.empty());
    }

    ScratchDirectory temp_{"salvor-names"};
    ScratchDirectory work_{"salvor-names-work"};
    std::optional<MkfsImage> image_;
    uint32_t root_ = 0, directory_ = 0;
    std::string searchLog_, twin_;
    std::string error_;
};

TEST_P(HostNamesRun, TreeCopiesNameFilesAndDirectoriesAsTheHostMustHoldThem) {
    ASSERT_NO_FATAL_FAILURE(search());
    const std::string rootWord = std::to_string(root_);
    // With the twin the directory has its exact name. The search log prints no
    // name that holds a control character, so without the twin its long path
    // line is empty and its files land in the start directory itself.
    struct Case {
        const char* name;
        bool withTwin;
        std::string directory;  // empty: the start directory
    };
    const Case CASES[] = {{"twin", true, DIRECTORY}, {"lines", false, ""}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        SalvorRun copy = run(c.name, {rootWord, "tree"}, c.withTwin);
        ASSERT_EQ(copy.child.exitStatus, 0) << copy.child.output;
        const fs::path start = fs::path(work_.path()) / c.name;
        std::set<std::string> top = namesIn(start);
        top.erase("salv.txt");
        top.erase("salv.jsonl");
        EXPECT_EQ(top, c.directory.empty() ? FILES : std::set<std::string>{c.directory}) << copy.child.output;
        if (!c.directory.empty() && fs::is_directory(start / c.directory)) {
            EXPECT_EQ(namesIn(start / c.directory), FILES) << copy.child.output;
        }
    }
}

TEST_P(HostNamesRun, ACopyDuringTheSearchNamesFilesSo) {
    const fs::path dir = work_ / "copyfiles";
    fs::create_directories(dir);
    std::vector<std::string> words = {"1"};
    for (const std::string& w : image_->numbers().words()) words.push_back(w);
    words.insert(words.end(), {"COPYFILES", std::to_string(directory_), "s.txt"});
    SalvorRun copy = runSalvor(*image_, dir, words, options());
    ASSERT_EQ(copy.child.exitStatus, 0) << copy.child.output;
    std::set<std::string> names = namesIn(dir);
    names.erase("s.txt");
    names.erase("s.jsonl");
    EXPECT_EQ(names, FILES) << copy.child.output;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, HostNamesRun, ::testing::Values(16, 32),
                         [](const ::testing::TestParamInfo<int>& param) { return "Fat" + std::to_string(param.param); });

}  // namespace
}  // namespace salvor::test
