/*
 * Runs directory scans over small disk images and compares the listing line by line, along with
 * counters, log flushes and early stops. A test builds an image from directory slots and FAT
 * chains, hands it to an EngineHarness, sets options before the scan starts, and reads back what
 * went to the log and the screen. Scans go upwards through the cluster numbers, so sections appear
 * in cluster order. Directories that are known by their entries alone follow after the scan, when
 * searchDirectories is the caller.
 */
#include "scan/ClusterScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "partition/PartitionLayout.h"
#include "support/EngineHarness.h"
#include "support/ListingLines.h"

namespace salvor {
namespace {

using namespace test;
using test::operator+;

// Cluster 1 is the FAT16 root, so the root area comes first; the FAT32 test calls listDirectories
// from 2 itself. False means that the scan ended early, by a stop signal or a failing log.
bool scanAll(EngineHarness& h) { return listDirectories(h.ctx.engine, 1, h.ctx.layout.computed.lastCluster); }

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ------------------------------------------------------------ plausibility

TEST(PlausibilityBound, WidenedOnlyByANegativeAdjustClusters) {
    PartitionLayout layout;
    layout.computed.lastCluster = 5000;
    EXPECT_EQ(plausibilityBound(layout), 5000);
    layout.args.adjustClusters = 20483;
    EXPECT_EQ(plausibilityBound(layout), 5000);
    // The sign alone changes the bound: the same digits with a minus widen 5000 to 3 × 5000 +
    // 10000 = 25000.
    layout.args.adjustClusters = -20483;
    EXPECT_EQ(plausibilityBound(layout), 3 * 5000 + 10000);
}

// ------------------------------------------------------------------ scans

/// The root holds DOCS (long name "Documents") at cluster 2, which holds README.TXT.
RawImageBuilder firstLevelImage() {
    RawImageBuilder image;
    // Long-name slots have to stand directly before their short slot, so the DOCS entry is
    // appended behind them.
    std::vector<Slot> root = longNameSlots("Documents", "DOCS       ");
    root.push_back(shortSlot("DOCS       ", 0x10, 2, 0, STAMP_TIME, STAMP_DATE));
    image.putSlots(1, 0, root);
    // The dot entries take slots 0 and 1, so the first file goes into slot 2. The parent 0 stands
    // for the root.
    image.putDotEntries(2, 0);
    image.putSlot(2, 2, shortSlot("README  TXT", 0x20, 3, 1, STAMP_TIME, STAMP_DATE));
    image.chain({2});
    image.chain({3});
    return image;
}

/// Stop signals that come once the scan has asked so many times.
class StopAfter : public StopSignals {
public:
    explicit StopAfter(int questions) : left_(questions) {}
    void catchSignals() override {}
    void release() override {}
    // Counts down on each question: started with 1, the first answer is no and the second yes, so
    // one cluster is scanned. The method is const, hence the mutable counter.
    bool stopRequested() const override { return left_-- <= 0; }

private:
    mutable int left_;
};

TEST(ListDirectories, AStopSignalEndsTheScanBetweenTwoClusters) {
    // The root is the first cluster scanned; the stop comes before the next.
    EngineHarness h(firstLevelImage());
    StopAfter stop(1);
    h.ctx.engine.stops = &stop;
    EXPECT_FALSE(scanAll(h));
    // The root's section is complete, with its line for DOCS, but cluster 2 has no section: the
    // stop falls between clusters, not inside a listing.
    expectLines(h.logLines(), rootSection() + std::vector<std::string>{dirLine("DOCS        ", 2, 1)}, "log");
}

TEST(ListDirectories, Fat16ScanListsTheRootThenAFirstLevelDirectory) {
    EngineHarness h(firstLevelImage());
    ASSERT_TRUE(scanAll(h));
    const std::vector<std::string> expected = rootSection() + std::vector<std::string>{dirLine("DOCS        ", 2, 1)} +
                                              sectionHead(2, "DOCS\\", "Documents\\") +
                                              std::vector<std::string>{dotLine(2, 1), dotDotRootLine(),
                                                                       fileLine("README   TXT", 1, 3, 1)};
    expectLines(h.logLines(), expected, "log");
    expectLines(h.screenLines(), expected, "screen");

    // The root and DOCS both count as directories with a full path, since the root names DOCS; a
    // directory that no entry names goes to lostDirs instead.
    const RunCounters& c = h.ctx.counters;
    EXPECT_EQ(c.fullPathDirs, 2);
    EXPECT_EQ(c.lostDirs, 0);
    EXPECT_EQ(c.fullPathOkFiles, 1);
    EXPECT_EQ(c.fullPathEntries, 2);  // the "." of DOCS and README.TXT
    EXPECT_EQ(c.fullPathClusters, 2);
}

TEST(ListDirectories, TellsTheDiskForTheScanWhichHeadsItListsNext) {
    EngineHarness h(firstLevelImage());
    ASSERT_TRUE(scanAll(h));
    EXPECT_EQ(h.diskPath.followUpNotes, (std::vector<bool>{true, false})) << "set for the scan, cleared after it";
    EXPECT_GE(h.diskPath.headsFollowedUp, 1) << "the head of DOCS";
    // The same head is read once more after the scan; an unchanged count shows that the rule given
    // to the disk ended with the scan.
    const int followedInScan = h.diskPath.headsFollowedUp;
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(h.ctx.reader.readSectorDirect(sector, int32_t(h.ctx.layout.computed.clusterSector(2)), h.ctx.disk));
    EXPECT_EQ(h.diskPath.headsFollowedUp, followedInScan) << "no rule outside the scan";
}

TEST(ListDirectories, DotTestsDecideWhereADirectoryBegins) {
    // The root area of 512 entries is 4 clusters long, so the older layout
    // without it (ADJUSTCLUSTERS 0) has cluster 10 where it says 14.
    struct Case {
        const char* name;
        int32_t dotCluster;
        bool chained;
        std::function<void(PartitionLayout&)> options;
        bool found;
        int32_t adjustedDirs;
        int32_t shownCluster, shownCount;
    };
    // A cluster begins a directory when its . entry names that cluster. A 14 in cluster 10 fails
    // this test unless NOSTRICT is set or adjustment turns it into 14 - 4 = 10; the . line then
    // shows 14 with NOSTRICT and 10 with adjustment. STRICT also wants the cluster to be in use in
    // the FAT.
    const Case CASES[] = {
        {"own cluster", 10, true, [](PartitionLayout&) {}, true, 0, 10, 1},
        {"wrong cluster rejected", 14, true, [](PartitionLayout&) {}, false, 0, 0, 0},
        {"NOSTRICT accepts a wrong cluster", 14, true, [](PartitionLayout& l) { l.options.noStrict = true; }, true, 0,
         14, 0},
        {"ADJUSTCLUSTERS marks it adjusted", 14, true, [](PartitionLayout& l) { l.options.adjustClustersOn = true; },
         true, 2, 10, 1},
        {"STRICT passes over a cluster the FAT shows free", 10, false,
         [](PartitionLayout& l) { l.options.strict = true; }, false, 0, 0, 0},
    };
    for (const auto& c : CASES) {
        RawImageBuilder image;
        image.putSlot(10, 0, dotSlot(c.dotCluster));
        image.putSlot(10, 1, dotDotSlot(0));
        if (c.chained) image.chain({10});
        EngineHarness h(image);
        c.options(h.ctx.layout);
        ASSERT_TRUE(scanAll(h)) << c.name;
        std::vector<std::string> expected = rootSection();
        if (c.found) {
            // No entry in the root names cluster 10, so its path is a question mark with the
            // six-digit cluster number, and the directory counts as lost although its .. says
            // root.
            expected = expected + sectionHead(10, "?000010\\", "?000010\\") +
                       std::vector<std::string>{dotLine(c.shownCluster, c.shownCount), dotDotRootLine()};
        }
        expectLines(h.logLines(), expected, c.name);
        EXPECT_EQ(h.ctx.counters.clusterAdjustedDirs, c.adjustedDirs) << c.name;
        EXPECT_EQ(h.ctx.counters.lostDirs, c.found ? 1 : 0) << c.name;
    }
}

// Cluster 11 has a . entry naming itself and would pass the dot test; what rules it out is that
// the FAT entry of 10 points to it.
TEST(ListDirectories, StrictTakesOnlyClustersThatStartAChain) {
    RawImageBuilder image;
    image.putDotEntries(10, 0);
    image.putDotEntries(11, 0);  // a "." inside the chain of 10 does not begin a directory
    image.chain({10, 11});
    EngineHarness h(image);
    h.ctx.layout.options.strict = true;
    ASSERT_TRUE(scanAll(h));
    const std::vector<std::string> log = h.logLines();
    EXPECT_TRUE(contains(log, "Directory cluster:  10"));
    EXPECT_FALSE(contains(log, "Directory cluster:  11"));
}

TEST(ListDirectories, GarbageAfterTheDotsIsNotADirectory) {
    RawImageBuilder image;
    image.putDotEntries(10, 0);
    // Slots 2 to 127 fill the rest of the cluster. The verdict replaces the whole listing, so even
    // the dot lines are absent from the section.
    for (int i = 2; i < 128; ++i) image.putSlot(10, i, garbageSlot(uint8_t(i)));
    image.chain({10});
    EngineHarness h(image);
    ASSERT_TRUE(scanAll(h));
    expectLines(h.logLines(), rootSection() + sectionHead(10, "?000010\\", "?000010\\") +
                                  std::vector<std::string>{"Does not seem to be a directory."});
}

TEST(ListDirectories, MoreThanTenInvalidEntriesSkipTheNextCluster) {
    // The line of an invalid entry keeps the first 53 columns of a file line and ends in the error
    // mark. The leading 05h byte of the name shows as a blank.
    const std::string invalidLine = fileLine(" BAD     TXT", 0, 0, 0).substr(0, 53) + "          Err Inv";
    // Both sides of the threshold: after 10 invalid entries the listing goes on into cluster 11
    // and shows LATER.TXT, after 11 that cluster is skipped.
    for (int invalid : {10, 11}) {
        RawImageBuilder image;
        image.putDotEntries(10, 0);
        for (int i = 0; i < invalid; ++i) {
            // The literal is split after the escape because B, A and D are hex digits and would be
            // read as part of it.
            image.putSlot(10, 2 + i, shortSlot("\x05" "BAD    TXT", 0x20, 0, 0, STAMP_TIME, STAMP_DATE));
        }
        image.putSlot(11, 0, shortSlot("LATER   TXT", 0x20, 20, 1, STAMP_TIME, STAMP_DATE));
        image.chain({10, 11});
        image.chain({20});
        EngineHarness h(image);
        ASSERT_TRUE(scanAll(h));
        std::vector<std::string> expected = rootSection() + sectionHead(10, "?000010\\", "?000010\\") +
                                            std::vector<std::string>{dotLine(10, 2), dotDotRootLine()};
        expected.insert(expected.end(), size_t(invalid), invalidLine);
        expected.push_back(invalid == 11 ? "Next directory cluster skipped." : fileLine("LATER    TXT", 1, 20, 1));
        expected.push_back("May be obsolete directory.");
        expectLines(h.logLines(), expected, std::to_string(invalid) + " invalid entries");
    }
}

TEST(ListDirectories, QadListsFirstClustersWithoutPathsOrCounts) {
    RawImageBuilder image = firstLevelImage();
    image.putSlot(4, 0, shortSlot("NEXT    TXT", 0x20, 5, 1, STAMP_TIME, STAMP_DATE));
    // Gives DOCS a second cluster, which holds NEXT.TXT. QAD lists the first cluster alone, so
    // NEXT.TXT must be absent from the log.
    image.chain({2, 4});
    EngineHarness h(image);
    h.ctx.layout.options.qad = true;
    ASSERT_TRUE(scanAll(h));
    // QAD prints no cluster counts, so the expected line is cut at column 53, before that field.
    // The counters below stay at 0 though README.TXT is listed.
    const std::string firstCluster = fileLine("README   TXT", 1, 3, 1).substr(0, 53);
    expectLines(h.logLines(), rootSection() + std::vector<std::string>{
                                                  dirLineShort("DOCS        ", 2), "", "Directory cluster:  2",
                                                  dirLineShort(".           ", 2, NO_STAMP), dotDotRootLine(),
                                                  firstCluster});
    EXPECT_EQ(h.ctx.counters.fullPathOkFiles, 0);
    EXPECT_EQ(h.ctx.counters.fullPathEntries, 0);
}

TEST(ListDirectories, WithoutFatADirectoryRunsOnUntilTheNextOneBegins) {
    RawImageBuilder image;
    image.putSlots(1, 0, std::vector<Slot>{shortSlot("RUNON      ", 0x10, 10, 0, STAMP_TIME, STAMP_DATE),
                                           shortSlot("SECOND     ", 0x10, 13, 0, STAMP_TIME, STAMP_DATE)});
    image.putDotEntries(10, 0);
    // 5000 bytes need two clusters of 4096, and without a FAT the 2 in the expected line can come
    // from the size alone.
    image.putSlot(11, 0, shortSlot("IN11    TXT", 0x20, 30, 5000, STAMP_TIME, STAMP_DATE));
    image.putSlot(12, 0, shortSlot("IN12    TXT", 0x20, 31, 1, STAMP_TIME, STAMP_DATE));
    // These dot entries end RUNON: with no FAT its listing runs on through 11 and 12 and stops
    // where the next directory begins.
    image.putDotEntries(13, 0);
    image.putSlot(13, 2, shortSlot("BEYOND  TXT", 0x20, 9999, 1, STAMP_TIME, STAMP_DATE));  // invalid: no line
    // Cluster 14 holds nothing like directory entries, which ends SECOND after its first cluster.
    for (int i = 0; i < 128; ++i) image.putSlot(14, i, garbageSlot(uint8_t(i)));
    EngineHarness h(image);
    h.ctx.layout.options.fatCopy = FatCopy::none;
    ASSERT_TRUE(scanAll(h));
    expectLines(h.logLines(),
                rootSection() +
                    std::vector<std::string>{dirLineShort("RUNON       ", 10), dirLineShort("SECOND      ", 13)} +
                    sectionHead(10, "RUNON\\", "RUNON\\") +
                    std::vector<std::string>{dirLineShort(".           ", 10, NO_STAMP), dotDotRootLine(),
                                             fileLine("IN11     TXT", 5000, 30, 2), fileLine("IN12     TXT", 1, 31, 1)} +
                    sectionHead(13, "SECOND\\", "SECOND\\") +
                    std::vector<std::string>{dirLineShort(".           ", 13, NO_STAMP), dotDotRootLine(),
                                             "May be obsolete directory."});
}

TEST(ListDirectories, ALoopingDirectoryChainEndsAfter65536Slots) {
    // The loop runs through the clusters after the head: a chain back to the
    // head ends at once (below).
    RawImageBuilder image;
    image.putDotEntries(10, 0);
    image.putSlot(11, 0, shortSlot("IN11    TXT", 0x20, 30, 1, STAMP_TIME, STAMP_DATE));
    image.chain({30});
    // The loop alternates between 11 and 12. Of the 512 clusters listed the head takes one, and
    // the other 511 begin with 11, so 11 gets 256 and 12 gets 255.
    image.setFat(10, 11);
    image.setFat(11, 12);
    image.setFat(12, 11);
    EngineHarness h(image);
    // A range of one cluster keeps the root out of the log; following the directory's chain is not
    // bound by the range.
    ASSERT_TRUE(listDirectories(h.ctx.engine, 10, 10));
    const std::vector<std::string> log = h.logLines();
    // 128 slots per cluster: 512 clusters listed, cluster 11 among them 256 times.
    EXPECT_EQ(std::count(log.begin(), log.end(), fileLine("IN11     TXT", 1, 30, 1)), 256);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Invalid next directory cluster.");
    EXPECT_EQ(log.back(), "May be obsolete directory.");
}

TEST(ListDirectories, AChainIntoTheHeadOfADirectoryEndsThere) {
    // A's chain runs 10, 11 and on into 12, where B begins; or back into A's own head.
    struct Case {
        const char* name;
        int32_t afterEleven;
        std::vector<std::string> bSection;
    };
    // B's section is the same in both cases: the scan reaches cluster 12 by its number, whether or
    // not A's chain runs into it.
    const std::vector<std::string> bListed =
        sectionHead(12, "B\\", "B\\") + std::vector<std::string>{dotLine(12, 1), dotDotRootLine(),
                                                                  fileLine("IN12     TXT", 1, 32, 1)};
    const Case cases[] = {
        {"into another directory", 12, bListed},
        {"back into its own head", 10, bListed},
    };
    for (const Case& c : cases) {
        RawImageBuilder image;
        image.putSlots(1, 0, std::vector<Slot>{shortSlot("A          ", 0x10, 10, 0, STAMP_TIME, STAMP_DATE),
                                               shortSlot("B          ", 0x10, 12, 0, STAMP_TIME, STAMP_DATE)});
        image.putDotEntries(10, 0);
        image.putSlot(10, 2, shortSlot("IN10    TXT", 0x20, 30, 1, STAMP_TIME, STAMP_DATE));
        image.putSlot(11, 0, shortSlot("IN11    TXT", 0x20, 31, 1, STAMP_TIME, STAMP_DATE));
        image.putDotEntries(12, 0);
        image.putSlot(12, 2, shortSlot("IN12    TXT", 0x20, 32, 1, STAMP_TIME, STAMP_DATE));
        image.chain({30});
        image.chain({31});
        image.chain({32});
        image.chain({12});
        image.setFat(10, 11);
        image.setFat(11, uint32_t(c.afterEleven));
        EngineHarness h(image);
        ASSERT_TRUE(scanAll(h));
        // The "." line counts A's chain as the FAT gives it: up to B's end, or -1 round the loop.
        const std::string aCount = c.afterEleven == 12 ? dirLine("A           ", 10, 3) : dirLineShort("A           ", 10) + "       -";
        // The chain 10, 11, 12 counts 3 with B's cluster included; the loop has no length and
        // shows a dash. The listing itself ends after cluster 11 in both cases, so B's entries do
        // not turn up under A.
        const std::string dotCount = c.afterEleven == 12 ? dotLine(10, 3) : dirLineShort(".           ", 10, NO_STAMP) + "       -";
        expectLines(h.logLines(),
                    rootSection() + std::vector<std::string>{aCount, dirLine("B           ", 12, 1)} +
                        sectionHead(10, "A\\", "A\\") +
                        std::vector<std::string>{dotCount, dotDotRootLine(), fileLine("IN10     TXT", 1, 30, 1),
                                                 fileLine("IN11     TXT", 1, 31, 1), "Invalid next directory cluster.",
                                                 "May be obsolete directory."} +
                        c.bSection,
                    c.name);
    }
}

TEST(ListDirectories, Fat32ScanStartsAtTwoAndTakesTheRootUntested) {
    ImageShape shape;
    shape.fat32 = true;
    // The root is not at cluster 2, so the scan has to know it by its number. Its first slot is
    // SUB and not a dot entry, which would rule out another cluster.
    shape.rootCluster = 3;
    RawImageBuilder image(shape);
    image.putSlot(3, 0, shortSlot("SUB        ", 0x10, 5, 0, STAMP_TIME, STAMP_DATE));
    image.putDotEntries(5, 0);
    image.chain({5});
    EngineHarness h(image);
    ASSERT_TRUE(listDirectories(h.ctx.engine, 2, h.ctx.layout.computed.lastCluster));
    expectLines(h.logLines(), rootSection(3) + std::vector<std::string>{dirLine("SUB         ", 5, 1)} +
                                  sectionHead(5, "SUB\\", "SUB\\") +
                                  std::vector<std::string>{dotLine(5, 1), dotDotRootLine()});
}

// ------------------------------------------------- directories named by entries

/// The root names SOUPS (cluster 10), whose dot entries some tool wrote after
/// a file; it holds HOT (11, a directory of the usual kind) and COLD (12),
/// whose first slots are not dot entries either and whose ".." is missing.
/// LOST.DIR (13) names cluster 14, unreadable, and DATA (15), a file's bytes.
RawImageBuilder entryNamedImage() {
    RawImageBuilder image;
    image.putSlot(1, 0, shortSlot("SOUPS      ", 0x10, 10, 0, STAMP_TIME, STAMP_DATE));
    image.putSlot(1, 1, shortSlot("GONE       ", 0x10, 14, 0, STAMP_TIME, STAMP_DATE));
    image.putSlot(1, 2, shortSlot("DATA       ", 0x10, 15, 0, STAMP_TIME, STAMP_DATE));
    image.putSlot(10, 0, shortSlot("PEA     TXT", 0x20, 16, 100, STAMP_TIME, STAMP_DATE));
    image.putSlot(10, 1, shortSlot("HOT        ", 0x10, 11, 0, STAMP_TIME, STAMP_DATE));
    // In slots 2 and 3 the dot entries do not make cluster 10 a directory for the scan, which
    // wants them at the start, but the .. still serves to find the path of HOT.
    image.putSlot(10, 2, dotSlot(10));
    image.putSlot(10, 3, dotDotSlot(0));
    image.putSlot(10, 4, shortSlot("COLD       ", 0x10, 12, 0, STAMP_TIME, STAMP_DATE));
    image.putDotEntries(11, 10);
    image.putSlot(11, 2, shortSlot("CHILI   TXT", 0x20, 17, 100, STAMP_TIME, STAMP_DATE));
    image.putSlot(12, 0, shortSlot("GAZPACHOTXT", 0x20, 18, 100, STAMP_TIME, STAMP_DATE));
    image.fillCluster(15, 0xA7);
    for (int32_t c : {10, 11, 12, 14, 15, 16, 17, 18}) image.chain({c});
    return image;
}

// The log shows two stages: HOT at 11 is found by its dots during the scan, then SOUPS at 10 and
// COLD at 12 are reached from the entries that name them, COLD after SOUPS because its entry lies
// there. DATA appears as an entry alone, since its contents are no directory, and GONE ends up in
// the list of unreadable ones.
TEST(SearchDirectories, ListsTheDirectoriesOnlyTheirEntriesShowAfterTheScan) {
    const RawImageBuilder image = entryNamedImage();
    EngineHarness h(image);
    for (int s = 0; s < image.shape().sectorsPerCluster; ++s) h.diskPath.failing.insert(image.firstSectorOf(14) + s);
    std::vector<UnreadableDirectory> unreadable;
    ASSERT_TRUE(searchDirectories(h.ctx.engine, 1, h.ctx.layout.computed.lastCluster, unreadable));
    const std::vector<std::string> expected =
        rootSection() +
        std::vector<std::string>{dirLine("SOUPS       ", 10, 1), dirLine("GONE        ", 14, 1),
                                 dirLine("DATA        ", 15, 1)} +
        // HOT climbs through the ".." that SOUPS holds further on.
        sectionHead(11, "SOUPS\\HOT\\", "SOUPS\\HOT\\") +
        std::vector<std::string>{dotLine(11, 1), dirLineShort("..          ", 10, NO_STAMP) + " " + right(1, 7),
                                 fileLine("CHILI    TXT", 100, 17, 1)} +
        // After the scan: SOUPS through its entry, then COLD through the entry in SOUPS.
        sectionHead(10, "SOUPS\\", "SOUPS\\") +
        std::vector<std::string>{fileLine("PEA      TXT", 100, 16, 1), dirLine("HOT         ", 11, 1), dotLine(10, 1),
                                 dotDotRootLine(), dirLine("COLD        ", 12, 1)} +
        sectionHead(12, "SOUPS\\COLD\\", "SOUPS\\COLD\\") +
        std::vector<std::string>{fileLine("GAZPACHO TXT", 100, 18, 1)};
    expectLines(h.logLines(), expected);

    // Fatal on a mismatch, since element 0 is used right below.
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].named.cluster, 14);
    EXPECT_EQ(unreadable[0].named.parentCluster, 1);
    EXPECT_TRUE(unreadable[0].fullPath);
    EXPECT_EQ(unreadable[0].path.shortLine, "GONE\\");
    EXPECT_FALSE(unreadable[0].notRescued) << "no mapfile: a read error";
    const RunCounters& c = h.ctx.counters;
    EXPECT_EQ(c.fullPathDirs, 4) << "the root, HOT, SOUPS and COLD";
    EXPECT_EQ(c.lostDirs, 0);
    EXPECT_EQ(c.fullPathOkFiles, 3);
}

TEST(SearchDirectories, NeitherTheScanNorACopyListsThemOnItsOwn) {
    const RawImageBuilder image = entryNamedImage();
    EngineHarness scan(image);
    ASSERT_TRUE(scanAll(scan));
    for (const std::string& line : scan.logLines()) {
        EXPECT_NE(line, "Directory cluster:  10");
        EXPECT_NE(line, "Directory cluster:  12");
    }

    struct Counting : EntryObserver {
        bool beginDirectory() override { return ++begun, true; }
        EntryAnswer onEntry(const CopyStepEntry&, std::string&) override { return ++files, EntryAnswer{}; }
        bool endDirectory() override { return true; }
        int begun = 0, files = 0;
    };
    EngineHarness copy(image);
    Counting byDots, byEntry;
    // With no parent given, the section is judged by its dot entries and refused before the
    // observer is called. The parent cluster 1 in the later call lets cluster 10 be taken through
    // its entry in the root.
    EXPECT_EQ(listSection(copy.ctx.engine, 10, byDots), SectionListing::noDirectory);
    EXPECT_EQ(byDots.begun, 0);
    EXPECT_EQ(listSection(copy.ctx.engine, 10, byEntry, 1), SectionListing::listed);
    EXPECT_EQ(byEntry.begun, 1);
    // Cluster 10 also holds HOT, COLD and the dot entries; the count of 1 shows that onEntry is
    // not called for them.
    EXPECT_EQ(byEntry.files, 1) << "PEA.TXT";
    EXPECT_EQ(listSection(copy.ctx.engine, 11, byDots), SectionListing::listed);
}

// ---------------------------------------------------------------- progress

/// 512-byte clusters, so a scan passes two progress points in a small image.
RawImageBuilder progressImage(int32_t directoryCluster) {
    ImageShape shape;
    shape.sectorsPerCluster = 1;
    // Clusters are numbered from 2, so 20000 of them end at 20001, just past the progress point at
    // 20000.
    shape.clusters = 20000;
    RawImageBuilder image(shape);
    if (directoryCluster > 0) {
        image.putDotEntries(directoryCluster, 0);
        image.chain({directoryCluster});
    }
    return image;
}

TEST(ListDirectories, ProgressLineIsSkippedOnceAfterASection) {
    const std::vector<std::string> dir15000 =
        sectionHead(15000, "?015000\\", "?015000\\") + std::vector<std::string>{dotLine(15000, 1), dotDotRootLine()};
    struct Case {
        const char* name;
        int32_t directoryCluster;
        // Log and screen are expected apart because the progress line goes to the screen, while
        // the log gets just the empty line before it.
        std::vector<std::string> logAfterRoot;
        std::vector<std::string> screenAfterRoot;
    };
    const Case CASES[] = {
        // The root's section makes 10000 skip; 20000 is shown after an empty line.
        {"no section after the root", 0, {""}, {"", "Progress:  20000 of 20001 clusters searched."}},
        // A section at 15000 makes 20000 skip as well.
        {"a section between the progress points", 15000, dir15000, dir15000},
    };
    for (const auto& c : CASES) {
        EngineHarness h(progressImage(c.directoryCluster));
        ASSERT_TRUE(scanAll(h)) << c.name;
        const int flushes = h.log->flushes, syncs = h.log->syncs;
        expectLines(h.logLines(), rootSection() + c.logAfterRoot, c.name);
        expectLines(h.screenLines(), rootSection() + c.screenAfterRoot, c.name);
        // The log is written out at each progress point; the fsync follows at
        // most once a second, the first at once (the clock moves 1 ms a reading).
        EXPECT_EQ(flushes, 2) << c.name;
        EXPECT_EQ(syncs, 1) << c.name;
    }
}

TEST(ListDirectories, ProgressLineShownWhenNoSectionWasWritten) {
    EngineHarness h(progressImage(0));
    // Starting at 2 leaves out the root's section, so nothing makes the point at 10000 skip. No
    // empty line comes before the progress lines either, and the log stays empty.
    ASSERT_TRUE(listDirectories(h.ctx.engine, 2, 20001));
    expectLines(h.screenLines(),
                {"Progress:  10000 of 20001 clusters searched.", "Progress:  20000 of 20001 clusters searched."});
    expectLines(h.logLines(), {});
}

TEST(ListDirectories, AFailingLogStopsTheScan) {
    EngineHarness h(progressImage(15000));
    // The first sync comes at the progress point at 10000, and its failure ends the scan there, so
    // the directory at 15000 is not reached. The message goes to the screen.
    h.log->failSync = true;
    EXPECT_FALSE(scanAll(h));
    const std::vector<std::string> screen = h.screenLines();
    EXPECT_TRUE(contains(screen, "Error writing SALV.TXT"));
    EXPECT_FALSE(contains(screen, "Directory cluster:  15000"));
}

}  // namespace
}  // namespace salvor
