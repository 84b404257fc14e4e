/*
 * Checks the report of counts that closes a run, mostly against its exact text. Each test sets
 * counters and options in a SummaryHarness, calls printSummary() and looks at what reached the
 * log, the summary file or the screen. SummaryForm picks the blocks: all counts, the counts
 * without the FAT lines, or the damage lines alone. "Finished." goes to the log and the screen but
 * not to the summary.
 */
#include "app/SearchSummary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/RunContext.h"
#include "support/Fakes.h"

namespace salvor {
namespace {

// Appends every write to a string kept by reference, so a test sees the output in its own
// variable. All three operations report success, which keeps file errors out of the expected
// texts.
class MemoryFile : public OutputFile {
public:
    explicit MemoryFile(std::string& sink) : sink_(sink) {}
    bool write(std::span<const uint8_t> bytes) override {
        sink_.append(bytes.begin(), bytes.end());
        return true;
    }
    bool sync() override { return true; }
    bool close() override { return true; }

private:
    std::string& sink_;
};

struct SummaryHarness : test::FakeHostServices {
    test::NoFiles files;
    // host needs files, and ctx needs host and disk, so each is declared after what it is built
    // from.
    Host host = hostWith(files);
    test::MemoryDiskPath disk;
    RunContext ctx{host, disk};
    std::string log;
    std::string summary;

    SummaryHarness() {
        // The same names are given again when the files are attached; the last lines on the screen
        // repeat them.
        ctx.options.outputLogName = "salv.txt";
        ctx.options.summaryName = "sum.txt";
        ctx.out.attachOutputLog(std::make_unique<MemoryFile>(log), "salv.txt");
        ctx.out.attachSummary(std::make_unique<MemoryFile>(summary), "sum.txt");
    }
};

// Joins label and count without a separator, so both bring their own blanks. Counts are
// right-aligned in eight characters, as in "      12".
std::string line(const std::string& label, const std::string& count) { return label + count + "\r\n"; }

TEST(PrintSummary, FullFormPrintsEveryCountInOrder) {
    SummaryHarness h;
    RunCounters& c = h.ctx.counters;
    c.fullPathDirs = 12;
    c.fullPathOkFiles = 345;
    c.fullPathLostFiles = 6;
    c.lostDirs = 7;
    c.lostDirOkFiles = 8;
    c.lostDirLostFiles = 9;
    c.fullPathEntries = 360;
    // A negative count is printed with its sign, not as a large unsigned number.
    c.fullPathClusters = -1;

    // The first value is printed as the number of files and directories. The used clusters are the
    // sum of both: 400 + 1000 = 1400.
    EXPECT_EQ(printSummary(h.ctx, SummaryForm::full, FatStatistics{400, 1000}), 0);

    const std::string counts =
        "\r\n" +
        line("No of directories with full path                ", "      12") +
        line("No of maybe OK files in these directories       ", "     345") +
        line("No of lost files in these directories           ", "       6") + "\r\n" +
        line("No of obsolete or lost directories:             ", "       7") +
        line("No of maybe OK files in these directories:      ", "       8") +
        line("No of lost files in these directories:          ", "       9") + "\r\n" +
        line("No of files/directories according to FAT:       ", "     400") +
        line("No of entries in directories with full path:    ", "     360") + "\r\n" +
        line("Used clusters according to FAT:                 ", "    1400") +
        line("Used clusters in entries with full path:        ", "      -1");
    EXPECT_EQ(h.log, counts + "\r\nFinished.\r\n");
    EXPECT_EQ(h.summary, counts);
    // The lines naming the two files appear on the screen only; the log ends with "Finished.".
    const std::string screenEnd = "\n\nFinished.\nOutput logged to salv.txt\nSummary logged to sum.txt\n";
    // Must stop the test if the text is too short: the unsigned subtraction below would wrap round
    // and substr() would throw.
    ASSERT_GE(h.console.text.size(), screenEnd.size());
    EXPECT_EQ(h.console.text.substr(h.console.text.size() - screenEnd.size()), screenEnd);
}

TEST(PrintSummary, WithoutFatStatisticsLeavesOutTheFatLines) {
    SummaryHarness h;
    h.ctx.counters.fullPathDirs = 1;
    h.ctx.counters.fullPathClusters = 2;
    // Non-zero statistics, so that a FAT line printed by mistake would show up in the exact
    // comparison.
    printSummary(h.ctx, SummaryForm::withoutFatStatistics, FatStatistics{5, 5});
    const std::string counts =
        "\r\n" +
        line("No of directories with full path                ", "       1") +
        line("No of maybe OK files in these directories       ", "       0") +
        line("No of lost files in these directories           ", "       0") + "\r\n" +
        line("No of obsolete or lost directories:             ", "       0") +
        line("No of maybe OK files in these directories:      ", "       0") +
        line("No of lost files in these directories:          ", "       0") + "\r\n" +
        line("Used clusters in entries with full path:        ", "       2");
    EXPECT_EQ(h.summary, counts);
}

TEST(PrintSummary, AdjustLinesOnlyWhenDirectoriesWereClusterAdjusted) {
    struct Case {
        const char* name;
        int32_t adjusted;
        bool shown;
    };
    const Case cases[] = {{"none adjusted", 0, false}, {"some adjusted", 3, true}};
    for (const Case& c : cases) {
        SummaryHarness h;
        h.ctx.counters.clusterAdjustedDirs = c.adjusted;
        h.ctx.counters.partlyAdjustedDirs = 1;
        // On in both cases, just as one partly adjusted directory is counted in both. The number
        // of cluster adjusted directories alone decides whether the two lines appear.
        h.ctx.layout.options.adjustClustersOn = true;
        printSummary(h.ctx, SummaryForm::full, FatStatistics{});
        const std::string adjustLines =
            "\r\n" + line("Number of cluster adjusted directories:         ", "       3") +
            line("Number of partly adjusted directories:          ", "       1");
        const std::string tail = adjustLines + "\r\nFinished.\r\n";
        // The size is tested first, so the start position for substr() cannot wrap round.
        bool endsWithAdjust = h.log.size() >= tail.size() && h.log.substr(h.log.size() - tail.size()) == tail;
        EXPECT_EQ(endsWithAdjust, c.shown) << c.name;
        // Looks through the whole log as well, because a block printed with a count of 0 would
        // also fail the comparison with the tail above.
        EXPECT_EQ(h.log.find("Number of cluster adjusted") != std::string::npos, c.shown) << c.name;
    }
}

TEST(PrintSummary, DamageBlockFollowsWhatWasAssumedAndWhatFailed) {
    const std::string damaged = line("Number of files in assumed damaged area:        ", "       4");
    const std::string fdisk = line("Number of files damaged by fdisk:               ", "       5");
    const std::string unreadable = "There were sectors, which could not be read.";
    struct Case {
        const char* name;
        int32_t damageFirstSector;
        bool fdiskDamage;
        bool badSector;
        std::string log;
        std::string summary;
    };
    // The damage lines end themselves, so the CR LF before "Finished." adds a blank line to the
    // log and stays out of the summary. The sentence on unreadable sectors has no line end of its
    // own: there the same CR LF completes it and goes to the summary too.
    const std::vector<Case> cases = {
        {"nothing damaged, every read succeeded", 0, false, false, "\r\nFinished.\r\n", ""},
        {"assumed damage only", 5000, false, false, "\r\n" + damaged + "\r\nFinished.\r\n", "\r\n" + damaged},
        {"fdisk damage only", 0, true, false, "\r\n" + fdisk + "\r\nFinished.\r\n", "\r\n" + fdisk},
        {"both damages", 5000, true, false, "\r\n" + damaged + fdisk + "\r\nFinished.\r\n",
         "\r\n" + damaged + fdisk},
        {"unreadable sectors end the line with the CR LF before Finished", 0, false, true,
         "\r\n" + unreadable + "\r\nFinished.\r\n", "\r\n" + unreadable + "\r\n"},
    };
    for (const Case& c : cases) {
        SummaryHarness h;
        h.ctx.layout.computed.damageFirstSector = c.damageFirstSector;
        // This count and the fdisk one are non-zero in every case, so it is the assumed sector and
        // the fdisk flag that bring the lines, not the counts.
        h.ctx.counters.damagedAreaFiles = 4;
        h.ctx.layout.options.fdiskDamage = c.fdiskDamage;
        h.ctx.counters.fdiskDamagedFiles = 5;
        // One entry is enough for the sentence; the sector number itself is not printed.
        if (c.badSector) h.ctx.badSectors.push_back(77);
        EXPECT_EQ(printSummary(h.ctx, SummaryForm::damageOnly, FatStatistics{9, 9}), 0) << c.name;
        EXPECT_EQ(h.log, c.log) << c.name;
        EXPECT_EQ(h.summary, c.summary) << c.name;
    }
}

TEST(PrintSummary, CountTooWideForItsFieldShowsDashes) {
    SummaryHarness h;
    // Nine digits do not fit the field of eight, so dashes replace the number instead of pushing
    // the column out. 99999999 below is the largest count that still fits.
    h.ctx.counters.fullPathDirs = 100000000;
    h.ctx.counters.fullPathOkFiles = 99999999;
    printSummary(h.ctx, SummaryForm::withoutFatStatistics, FatStatistics{});
    EXPECT_NE(h.summary.find(line("No of directories with full path                ", "     ---")), std::string::npos);
    EXPECT_NE(h.summary.find(line("No of maybe OK files in these directories       ", "99999999")), std::string::npos);
}

}  // namespace
}  // namespace salvor
