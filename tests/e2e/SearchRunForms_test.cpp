// The forms a search run can take besides the full search: the quick search
// without summary and the search without FAT.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One image serves all tests of the suite, and each test runs the search in a work directory of
// its own. Set-up for the suite only notes whether it succeeded; SetUp then reports a failure in
// every test.
class SearchRunForms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = new ScratchDirectory("salvor-forms");
        std::string error;
        image_ = new std::optional<MkfsImage>(MkfsImage::create(*temp_ / "forms.img", MkfsRequest{32, 1, {5, 255, 63}, 63}, error));
        // With one sector per cluster the 600 bytes need two clusters of 512, the number the test
        // without FAT looks for in the summary.
        const WrittenTree tree = {{{"DIR", "2020-01-01 00:00:00"}}, {{"DIR/FILE.TXT", 600, "2020-01-01 00:00:02"}}};
        // The chain stops at the first step that fails. The tree has to be written before damage()
        // is called, and the optional is tested before it is dereferenced.
        ok_ = *image_ && writeTree(**image_, *temp_ / "tree", tree, error) && (*image_)->damage();
        error_ = error;
    }
    // The image goes first, as its file lies in the scratch directory deleted after it.
    static void TearDownTestSuite() {
        delete image_;
        delete temp_;
    }
    // A fatal failure here keeps the test body from running, so image() is not called on an empty
    // optional.
    void SetUp() override { ASSERT_TRUE(ok_) << error_; }
    static MkfsImage& image() { return **image_; }

    static ScratchDirectory* temp_;
    static std::optional<MkfsImage>* image_;
    static bool ok_;
    static std::string error_;
};

ScratchDirectory* SearchRunForms::temp_ = nullptr;
std::optional<MkfsImage>* SearchRunForms::image_ = nullptr;
// Starts as false, so the tests fail unless the set-up ran to its end.
bool SearchRunForms::ok_ = false;
std::string SearchRunForms::error_;

// Checks both sides: the header line and the directory heading must be there, while path lines,
// summary and closing message must not. The strings include spacing and CRLF, so a change of
// column width fails here too.
TEST_F(SearchRunForms, QuickSearchEndsAfterItsListingWithoutSummaryOrReport) {
    ScratchDirectory work("salvor-run");
    SalvorRun run = runSalvorSearch(image(), work.path(), 437, {"QAD"});
    EXPECT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_TRUE(run.searchLog);
    EXPECT_TRUE(contains(*run.searchLog, "Qad:                         Yes\r\n"));
    EXPECT_TRUE(contains(*run.searchLog, "\r\nDirectory cluster:  3\r\n"));
    EXPECT_FALSE(contains(*run.searchLog, "\r\nDIR\\\r\n")) << "no path lines under QAD";
    EXPECT_FALSE(contains(*run.searchLog, "Finished."));
    EXPECT_FALSE(contains(*run.searchLog, "No of directories"));
    EXPECT_FALSE(contains(run.child.output, "Output logged to"));
}

TEST_F(SearchRunForms, SearchWithoutFatLeavesOutTheFatStatistics) {
    ScratchDirectory work("salvor-run");
    SalvorRun run = runSalvorSearch(image(), work.path(), 437, {"NOFAT"});
    EXPECT_EQ(run.child.exitStatus, 0) << run.child.output;
    ASSERT_TRUE(run.searchLog);
    const std::string& log = *run.searchLog;
    // Shows that a summary was written at all; without this line the two checks below would also
    // pass on a log that has none.
    EXPECT_TRUE(contains(log, "\r\nNo of lost files in these directories:          "));
    EXPECT_FALSE(contains(log, "according to FAT"));
    EXPECT_FALSE(contains(log, "No of entries in directories with full path"));
    // Without a FAT neither the root chain nor directories are measured; the
    // file of 600 bytes is taken to have the 2 clusters its size needs.
    EXPECT_TRUE(contains(log, "\r\nUsed clusters in entries with full path:               2\r\n\r\nFinished.\r\n"))
        << log.substr(log.size() > 600 ? log.size() - 600 : 0);
    EXPECT_TRUE(contains(run.child.output, "Output logged to salv.txt"));
}

// Half a million clusters of 512 bytes: the first progress line comes long
// before the end, and the signal sent when it does ends the search there.
TEST(StoppedSearch, KeepsItsLogsUpToThePointReachedWithoutSummary) {
    ScratchDirectory temp("salvor-stopped-search");
    std::string error;
    std::optional<MkfsImage> image = MkfsImage::create(temp / "wide.img", MkfsRequest{32, 1, {40, 255, 63}, 63}, error);
    const WrittenTree tree = {{{"DIR", "2020-01-01 00:00:00"}}, {{"DIR/FILE.TXT", 600, "2020-01-01 00:00:02"}}};
    ASSERT_TRUE(image && writeTree(*image, temp / "tree", tree, error) && image->damage()) << error;
    ScratchDirectory whole("salvor-run");
    // The complete run gives the log that both stopped runs are measured against.
    SalvorRun full = runSalvorSearch(*image, whole.path(), 437);
    ASSERT_EQ(full.child.exitStatus, 0) << full.child.output;
    ASSERT_TRUE(full.searchLog && contains(*full.searchLog, "Finished."));

    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        ScratchDirectory work("salvor-run");
        ChildOptions options;
        options.terminal = true;  // each progress line arrives as it is written
        // Looks at the child's output; the signal goes out once the first progress line is in it.
        options.signalWhen = [](const std::string& output) { return contains(output, "Progress:"); };
        options.signal = signal;
        SalvorRun run = runSalvorSearch(*image, work.path(), 437, {}, options);
        // The search must handle the signal and end by itself with status 1, still naming its log,
        // instead of just dying.
        EXPECT_EQ(run.child.exitStatus, 1) << run.child.output;
        EXPECT_FALSE(contains(run.child.output, "Finished."));
        EXPECT_TRUE(contains(run.child.output, "Output logged to salv.txt")) << run.child.output;
        ASSERT_TRUE(run.searchLog);
        const std::string& log = *run.searchLog;
        EXPECT_TRUE(contains(log, "\r\nDIR\\\r\n")) << "the directories found before the signal";
        EXPECT_FALSE(contains(log, "No of directories"));
        // Together with the comparison below this demands a true beginning of the full log. The
        // comparison alone would accept a log that had run to its end, and it relies on both runs
        // writing the same header.
        EXPECT_LT(log.size(), full.searchLog->size());
        EXPECT_EQ(full.searchLog->compare(0, log.size(), log), 0) << "what was written is what the whole search writes";
        const std::optional<std::string> twin = readWholeFile(work / "salv.jsonl");
        ASSERT_TRUE(twin);
        // The quotes are part of the search text, so it is the record's type that is looked for
        // and not the bare word.
        EXPECT_FALSE(contains(*twin, "\"summary\"")) << twin->substr(twin->size() > 300 ? twin->size() - 300 : 0);
    }
}

}  // namespace
}  // namespace salvor::test
