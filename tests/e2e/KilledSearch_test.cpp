// A search killed in the middle of its scan leaves a search log that holds
// everything up to its last progress report: the header and every section
// written before it; and a twin whose complete lines are all records.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/JsonReader.h"
#include "support/ExpectedSearchLog.h"
#include "support/FatImageTree.h"
#include "support/MkfsImage.h"
#include "support/SalvorRun.h"
#include "support/TreeFixtures.h"

namespace salvor::test {
namespace {

TEST(KilledSearch, LogHoldsEverythingUpToTheLastProgressReport) {
    ScratchDirectory temp("salvor-killed");
    std::string error;
    // Over two million clusters: the scan is still far from its end when the
    // report of cluster 20000 shows.
    std::optional<MkfsImage> image = MkfsImage::create(temp / "big.img", MkfsRequest{32, 1, {140, 255, 63}, 63}, error);
    ASSERT_TRUE(image) << error;
    const WrittenTree tree = {
        {{"FIRST", "2021-01-01 10:00:00"}, {"FIRST/INNER", "2021-01-01 10:00:02"}, {"SECOND", "2021-01-02 10:00:00"}},
        {{"FIRST/INNER/A.TXT", 700, "2021-01-03 10:00:00"}, {"SECOND/B.TXT", 7000, "2021-01-04 10:00:00"}},
    };
    ASSERT_TRUE(writeTree(*image, temp / "tree", tree, error)) << error;
    FatImageTree reader(*image);
    ExpectedSearchLog expected(*image, reader, 437);
    expected.addTree();
    ASSERT_TRUE(image->damage());
    ASSERT_GT(expected.lastCluster(), 1000000);
    for (const ExpectedSection& section : expected.sections()) ASSERT_LT(section.cluster, 10000u);

    std::vector<std::string> lines = expected.headerLines();
    std::vector<std::string> sections = expected.sectionLines();
    // The report of 20000 writes an empty line first, which only its own
    // flush, after the report shows, is sure to bring to the file.
    ASSERT_EQ(sections.back(), "");
    sections.pop_back();
    lines.insert(lines.end(), sections.begin(), sections.end());
    std::string untilLastReport;
    for (const std::string& line : lines) untilLastReport += line + "\r\n";
    const std::string whole = expected.text();

    ScratchDirectory work("salvor-run");
    ChildOptions options;
    options.terminal = true;
    // The report of cluster 10000 is skipped after the sections; the one of
    // 20000 shows, after the log was flushed at 10000.
    options.killWhenOutputHas = "Progress:  20000 of";
    SalvorRun run = runSalvorSearch(*image, work.path(), 437, {}, options);
    ASSERT_EQ(run.child.signal, SIGKILL) << "the search ended before it could be killed: " << run.child.output.substr(0, 500);
    ASSERT_TRUE(run.searchLog);
    const std::string& log = *run.searchLog;
    EXPECT_EQ(whole.compare(0, log.size(), log), 0) << "the log is not the beginning of the whole search log";
    EXPECT_GE(log.size(), untilLastReport.size()) << firstDifference(log, untilLastReport);
    EXPECT_LT(log.size(), whole.size()) << "a killed search cannot have written its summary";

    // The twin was flushed with the log: every complete line is a record, and
    // every section the log holds up to the report has its record.
    std::optional<std::string> twin = readWholeFile(work / "salv.jsonl");
    ASSERT_TRUE(twin);
    size_t sectionRecords = 0, twinLines = 0;
    for (size_t from = 0, end; (end = twin->find('\n', from)) != std::string::npos; from = end + 1) {
        std::optional<JsonValue> record = parseJson(std::string_view(*twin).substr(from, end - from));
        ASSERT_TRUE(record) << "line " << twinLines + 1 << " of the twin";
        if (twinLines++ == 0) {
            EXPECT_EQ(record->member("type")->string, "header");
        }
        sectionRecords += record->member("type")->string == "section";
    }
    size_t sectionsUntilReport = 0;
    for (size_t at = untilLastReport.find("Directory cluster:"); at != std::string::npos;
         at = untilLastReport.find("Directory cluster:", at + 1)) {
        ++sectionsUntilReport;
    }
    EXPECT_GE(sectionRecords, sectionsUntilReport);
    EXPECT_EQ(twin->find("\"summary\""), std::string::npos);
}

}  // namespace
}  // namespace salvor::test
