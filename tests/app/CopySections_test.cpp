// Which sections a copy request takes: by the path lines, and by the exact
// long paths of the twin, which still tell apart what the code page blanked.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/CopySections.h"

namespace salvor {
namespace {

// The forms differ in reach, as the rows below show. A directory takes one exact path, a tree also
// what lies below it. From the root, a tree leaves lost sections out, the form with lost takes
// both kinds, and the lost form takes lost sections and not even the root itself.
constexpr CopyForm DIR_FORM = CopyForm::directory;
constexpr CopyForm TREE_FORM = CopyForm::tree;
constexpr CopyForm PLUS_LOST = CopyForm::treeWithLost;
constexpr CopyForm LOST_ONLY = CopyForm::lostOnly;

TEST(CopySections, ExactPathsDecideWhatTheRequestTakes) {
    struct Case {
        const char* name;
        CopyForm form;
        const char* found;
        ExactSectionPath section;
        bool taken;
    };
    // A section's second value marks it as lost, and a row without it stands for a full path. From
    // the root this mark decides, not a question mark in the name: a tree takes "Who?\" and
    // refuses "?000026\". A tree matches whole names, so "Москва" without its final separator
    // takes "Москва\Минск\" but not "Москва2\".
    const Case CASES[] = {
        {"dir: the same path", DIR_FORM, "Projects\\Отчёты\\", {"Projects\\Отчёты\\"}, true},
        {"dir: a sibling differing in blanked letters", DIR_FORM, "Projects\\Отчёты\\", {"Projects\\Планы\\"}, false},
        {"dir: the parent", DIR_FORM, "Projects\\Отчёты\\", {"Projects\\"}, false},
        {"dir: a subdirectory", DIR_FORM, "Projects\\", {"Projects\\Отчёты\\"}, false},
        {"dir of the root: the root", DIR_FORM, "\\", {"\\"}, true},
        {"dir of the root: another", DIR_FORM, "\\", {"Москва\\"}, false},
        {"dir of a lost directory", DIR_FORM, "?000026\\", {"?000026\\", true}, true},
        {"tree: the directory itself", TREE_FORM, "Москва\\", {"Москва\\"}, true},
        {"tree: below it", TREE_FORM, "Москва\\", {"Москва\\Минск\\"}, true},
        {"tree: a name that only begins alike", TREE_FORM, "Москва\\", {"Москва2\\"}, false},
        {"tree: without the final separator", TREE_FORM, "Москва", {"Москва2\\"}, false},
        {"tree: without the final separator, below", TREE_FORM, "Москва", {"Москва\\Минск\\"}, true},
        {"tree: beside it", TREE_FORM, "Projects\\Отчёты\\", {"Projects\\Планы\\"}, false},
        {"tree: below a lost directory", TREE_FORM, "?000026\\", {"?000026\\Внутри\\", true}, true},
        {"root tree: full path", TREE_FORM, "\\", {"東京\\"}, true},
        {"root tree: the root", TREE_FORM, "\\", {"\\"}, true},
        {"root tree: lost", TREE_FORM, "\\", {"?000026\\", true}, false},
        {"root tree: a \"?\" in a full path's name", TREE_FORM, "\\", {"Who?\\"}, true},
        {"root +lost: lost", PLUS_LOST, "\\", {"?000026\\", true}, true},
        {"root +lost: full path", PLUS_LOST, "\\", {"東京\\"}, true},
        {"root lost: lost", LOST_ONLY, "\\", {"?000026\\", true}, true},
        {"root lost: full path", LOST_ONLY, "\\", {"東京\\"}, false},
        {"root lost: the root", LOST_ONLY, "\\", {"\\"}, false},
    };
    for (const Case& c : CASES) EXPECT_EQ(takesExactSection(c.form, c.found, c.section), c.taken) << c.name;
}

// The result is the target path below the start directory, and no value means the section is not
// taken. A tree keeps the whole path: "Projects\x\" is not cut to "x\".
TEST(CopySections, PathLinesTakeWhatTheCodePageMadeAlike) {
    // Under 437 "Projects\Отчёты\" and "Projects\Планы\" both read "Projects\".
    EXPECT_EQ(sectionTarget(DIR_FORM, "Projects\\", "Projects\\"), std::optional<std::string>("Projects\\"));
    EXPECT_EQ(sectionTarget(TREE_FORM, "\\", ""), std::optional<std::string>(""))
        << "an empty path line goes into the start directory";
    // The exact path test takes this same name, because there the lost mark tells; a path line has
    // nothing but its characters to go by.
    EXPECT_EQ(sectionTarget(TREE_FORM, "\\", "Who?\\"), std::nullopt) << "any \"?\" is taken for lost";
    EXPECT_EQ(sectionTarget(TREE_FORM, "Projects\\", "Projects\\x\\"), std::optional<std::string>("Projects\\x\\"));
    // The root's target is the empty string, not a separator, so its files go straight into the
    // start directory.
    EXPECT_EQ(sectionTarget(DIR_FORM, "\\", "\\"), std::optional<std::string>(""));
}

// FAT packs the year as a count from 1980 and the seconds in steps of two, so 2021 gives 41 and 20
// seconds give 10. The date 00-00-1980 therefore packs to 0.
TEST(CopySections, DirectoryLinesGiveBackTheirClusterDateAndTime) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<DirectoryLine> expected;
    };
    // 03-15-2021 10.30.20: date (41 << 9 | 3 << 5 | 15), time (10 << 11 | 30 << 5 | 10).
    const DosStamp stamp{uint16_t(41 << 9 | 3 << 5 | 15), uint16_t(10 << 11 | 30 << 5 | 10)};
    // The cluster is the number after the time, so a line that stops before it gives no value. The
    // ".." row has no count of clusters after its 0 and is still read.
    const Case CASES[] = {
        {"a subdirectory", "DOCS              <DIR>  03-15-2021  10.30.20      12       1", DirectoryLine{12, stamp, false, false}},
        {"its \".\"", ".                 <DIR>  03-15-2021  10.30.20       7       1", DirectoryLine{7, stamp, true, false}},
        {"its \"..\"", "..                <DIR>  03-15-2021  10.30.20       0", DirectoryLine{0, stamp, false, true}},
        {"no time at all", "OLD               <DIR>  00-00-1980  00.00.00       9       1",
         DirectoryLine{9, DosStamp{0, 0}, false, false}},
        {"a file", "README   TXT        100  03-15-2021  10.30.20      14       1", std::nullopt},
        {"a line cut short", "DOCS              <DIR>  03-15-2021  10.30.20", std::nullopt},
        {"a BRIEF line", "DOCS      D0321    12     1", std::nullopt},
        {"not a number", "DOCS              <DIR>  03-1x-2021  10.30.20      12       1", std::nullopt},
    };
    for (const Case& c : CASES) {
        const std::optional<DirectoryLine> got = directoryLine(c.line);
        // A mismatch ends the test here, before the lines below would read an optional that holds
        // nothing.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->cluster, c.expected->cluster) << c.name;
        EXPECT_EQ(got->stamp, c.expected->stamp) << c.name;
        EXPECT_EQ(got->dot, c.expected->dot) << c.name;
        EXPECT_EQ(got->dotDot, c.expected->dotDot) << c.name;
    }
}

}  // namespace
}  // namespace salvor
