// A search over an image made by mkfs.fat and mtools, then "salvor list" in
// the same directory: salv.lst must hold one line per directory section of
// the search log, in its order, with the long-name path as the log has it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

// The root is not listed here although it gets a section too, hence the + 1 further down. The
// names bring in letters outside ASCII, lower case and lengths beyond 8.3, so short and long paths
// differ.
const WrittenTree TREE = {
    {
        {"DOCS", "2019-05-06 07:08:10"},
        {"DOCS/Ærø", "2018-02-03 04:05:06"},
        {"DOCS/Ærø/Ein sehr langer Verzeichnisname für Tests", "2018-02-04 10:00:00"},
        {"Mixed Case Dir", "2017-01-02 03:04:06"},
        {"Mixed Case Dir/SUB", "2017-01-02 03:04:08"},
    },
    {
        {"ROOTFILE.TXT", 10, "2020-02-29 23:58:58"},
        {"DOCS/Ærø/notes.txt", 100, "2018-02-03 04:05:08"},
        {"Mixed Case Dir/SUB/DATA.BIN", 5000, "2022-12-31 12:00:00"},
    },
};

// Code page 850 holds every character of "Ærø" and "für".
constexpr int CODE_PAGE = 850;
const std::string WRITTEN =
    "Directory listing written to salv.lst.\nDirectory listing in UTF-8 written to salv-list.txt.\n";

// Pads with spaces on the left and never cuts: right(42, 10) is eight spaces and "42". The max
// keeps a number wider than the field from giving a negative count, which as size_t would be huge.
std::string right(int64_t n, int width) {
    std::string digits = std::to_string(n);
    return std::string(size_t(std::max<int64_t>(0, width - int64_t(digits.size()))), ' ') + digits;
}

/// The listing lines a search log gives, read from the log itself: each
/// "Directory cluster:" line with the second line after it.
std::vector<std::string> listingOf(const std::vector<std::string>& logLines) {
    const std::string label = "Directory cluster:";
    std::vector<std::string> lines;
    for (size_t i = 0; i < logLines.size(); ++i) {
        if (logLines[i].compare(0, label.size(), label) != 0) continue;
        // A section cut off before its second line after the label has no long path and gives no
        // line.
        if (i + 2 >= logLines.size()) break;
        // The line after the label holds the short path, the one after that the long path. stol
        // skips the blanks behind the label.
        lines.push_back(right(std::stol(logLines[i].substr(label.size())), 10) + "  " + logLines[i + 2]);
    }
    return lines;
}

ChildOptions inCodePage() {
    ChildOptions options;
    options.env["CODEPAGE"] = std::to_string(CODE_PAGE);
    return options;
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// One damaged image serves the whole suite, since the tests read it and write only into
// directories of their own. What goes wrong while building it is kept in ok_ and error_ and
// reported by SetUp, which then keeps the test body from running.
class ListingRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = new ScratchDirectory("salvor-listing");
        std::string error;
        image_ = new std::optional<MkfsImage>(MkfsImage::create(*temp_ / "listing.img", MkfsRequest{16, 4, {2, 255, 63}, 63}, error));
        ok_ = *image_ && writeTree(**image_, *temp_ / "tree", TREE, error);
        if (ok_) {
            reader_ = new FatImageTree(**image_);
            // The expected log is worked out while the file system is still whole, so damage()
            // comes last.
            expected_ = new ExpectedSearchLog(**image_, *reader_, CODE_PAGE);
            expected_->addTree();
            ok_ = (*image_)->damage();
        }
        error_ = error;
    }
    // Reverse order of creation, as the later objects were built on the earlier ones. After a
    // failed setup some pointers are still null, which delete accepts.
    static void TearDownTestSuite() {
        delete expected_;
        delete reader_;
        delete image_;
        delete temp_;
    }
    void SetUp() override { ASSERT_TRUE(ok_) << error_; }
    static MkfsImage& image() { return **image_; }

    /// A search in a fresh directory whose log is the expected one.
    static std::string searchInto(const std::string& work) {
        // Plain EXPECTs, as ASSERT cannot be used in a function that returns a value. A missing
        // log comes back as an empty string, which the callers assert against.
        SalvorRun search = runSalvorSearch(image(), work, CODE_PAGE);
        EXPECT_EQ(search.child.exitStatus, 0) << search.child.output;
        EXPECT_TRUE(search.searchLog) << search.child.output;
        if (!search.searchLog) return {};
        EXPECT_EQ(firstDifference(*search.searchLog, expected_->text()), "");
        return *search.searchLog;
    }

    static ScratchDirectory* temp_;
    static std::optional<MkfsImage>* image_;
    static FatImageTree* reader_;
    static ExpectedSearchLog* expected_;
    static bool ok_;
    static std::string error_;
};

ScratchDirectory* ListingRun::temp_ = nullptr;
std::optional<MkfsImage>* ListingRun::image_ = nullptr;
FatImageTree* ListingRun::reader_ = nullptr;
ExpectedSearchLog* ListingRun::expected_ = nullptr;
bool ListingRun::ok_ = false;
std::string ListingRun::error_;

TEST_F(ListingRun, EverySectionOfTheSearchLogGivesItsLine) {
    ScratchDirectory work("salvor-run");
    const std::string log = searchInto(work.path());
    ASSERT_FALSE(log.empty());

    SalvorRun list = runSalvor(image(), work.path(), {"list"}, inCodePage());
    EXPECT_EQ(list.child.exitStatus, 0) << list.child.output;
    EXPECT_EQ(list.child.output, WRITTEN);
    std::optional<std::string> listing = readWholeFile(work.path() + "/salv.lst");
    ASSERT_TRUE(listing);

    std::string fromLog;
    for (const std::string& line : listingOf(splitCrLf(log))) fromLog += line + "\r\n";
    EXPECT_EQ(firstDifference(*listing, fromLog), "");

    // The same lines from the tree written: the scan lists directories by cluster.
    std::vector<ExpectedSection> sections = expected_->sections();
    std::stable_sort(sections.begin(), sections.end(),
                     [](const ExpectedSection& a, const ExpectedSection& b) { return a.cluster < b.cluster; });
    ASSERT_EQ(sections.size(), TREE.directories.size() + 1);
    std::string fromTree;
    for (const ExpectedSection& s : sections) fromTree += right(s.cluster, 10) + "  " + s.longPath + "\r\n";
    EXPECT_EQ(firstDifference(*listing, fromTree), "");
    // In code page 850 Æ is 92, ø is 9B and ü is 81 in hex.
    EXPECT_NE(listing->find("  DOCS\\\x92r\x9b\\Ein sehr langer Verzeichnisname f\x81r Tests\\\r\n"),
              std::string::npos)
        << "code-page bytes, as in the search log:\n" << *listing;

    // A second run stops at the listing it wrote.
    SalvorRun again = runSalvor(image(), work.path(), {"LIST"}, inCodePage());
    // LIST in capitals is taken as the same command, so it gets as far as the existing file and
    // leaves it unchanged.
    EXPECT_EQ(again.child.exitStatus, 1);
    EXPECT_EQ(again.child.output, "The file salv.lst already exists. Delete or rename the file if obsolete.\n");
    EXPECT_EQ(readWholeFile(work.path() + "/salv.lst"), listing);
}

TEST_F(ListingRun, ASearchLogCutWithinASectionKeepsTheLinesBeforeIt) {
    ScratchDirectory searched("salvor-run");
    const std::string log = searchInto(searched.path());
    ASSERT_FALSE(log.empty());
    // Cut after the last section's short path line.
    size_t last = log.rfind("\r\nDirectory cluster:");
    ASSERT_NE(last, std::string::npos);
    // last stands on the CR LF before the label, so + 2 steps to the label's line. The inner find
    // ends that line, the outer one the short path line after it, and the final + 2 keeps its CR
    // LF; the long path is gone.
    size_t cut = log.find("\r\n", log.find("\r\n", last + 2) + 2) + 2;

    ScratchDirectory work("salvor-run");
    writeFile(work.path() + "/SALV.TXT", log.substr(0, cut));
    SalvorRun list = runSalvor(image(), work.path(), {"list"}, inCodePage());
    EXPECT_EQ(list.child.exitStatus, 1);
    EXPECT_EQ(list.child.output, "The file salv.txt ends early.\n");
    std::vector<std::string> lines = listingOf(splitCrLf(log));
    // The cut section has no long path left, so its line is missing; those before it stay in
    // salv.lst in spite of status 1.
    lines.pop_back();
    std::string expected;
    for (const std::string& line : lines) expected += line + "\r\n";
    EXPECT_EQ(readWholeFile(work.path() + "/salv.lst"), expected);
}

}  // namespace
}  // namespace salvor::test
