/*
 * Builds small in-memory FAT images, runs the directory listing over them and compares the logged
 * entry lines, counters and fill-byte results with expected ones. Most tests hand a table of cases
 * to runCases, which builds an image per case, applies the case's disk edits, creates a harness on
 * it, sets options and compares what listRoot returns. The counter tests read the harness's run
 * counters after a listing, and the FillBytes tests call checkFillBytes directly. Disk edits come
 * before the harness is built; option and layout changes come after it and before the listing
 * starts.
 */
#include "scan/DirectorySections.h"

#include <gtest/gtest.h>

#include <functional>

#include "partition/PartitionLayout.h"
#include "scan/ClusterScan.h"
#include "support/EngineHarness.h"
#include "support/ListingLines.h"

namespace salvor {
namespace {

using namespace test;
using test::operator+;

// name11 is the raw directory form: eight characters of name and three of extension, padded with
// blanks and without a dot. The size is signed, so sizes of 2 GB and more are passed as negative
// values: -1 stands for 0xFFFFFFFF, which is 4 GB − 1 byte.
Slot file(const char* name11, uint32_t cluster, int32_t size) {
    return shortSlot(name11, 0x20, cluster, size, STAMP_TIME, STAMP_DATE);
}

Slot directory(const char* name11, uint32_t cluster) {
    return shortSlot(name11, 0x10, cluster, 0, STAMP_TIME, STAMP_DATE);
}

/// 130 clusters of 4 KB; the root area of 512 entries is 4 clusters long.
RawImageBuilder rootImage(const std::vector<Slot>& rootSlots) {
    // The 130 data clusters are numbered 2 to 131. A start cluster such as 12345678 is therefore
    // out of range in every image made here, and tests that set an area to 2..131 cover the whole
    // data area.
    ImageShape shape;
    shape.clusters = 130;
    RawImageBuilder image(shape);
    image.putSlots(1, 0, rootSlots);
    return image;
}

// Lists the root alone, which the engine addresses as cluster 1, and returns the log lines after
// the section heading. The heading is checked here, so the cases state just their entry lines. The
// size test runs before std::equal, and std::min limits the offset, so a log shorter than the
// heading gives a failed expectation and an empty result instead of an iterator past the end.
std::vector<std::string> listRoot(EngineHarness& h) {
    EXPECT_TRUE(listDirectories(h.ctx.engine, 1, 1));
    std::vector<std::string> log = h.logLines();
    std::vector<std::string> head = rootSection();
    EXPECT_TRUE(log.size() >= head.size() && std::equal(head.begin(), head.end(), log.begin()));
    return std::vector<std::string>(log.begin() + ptrdiff_t(std::min(head.size(), log.size())), log.end());
}

// Cuts a normal-form line after its start cluster field. The count field follows with 8
// characters, a blank or a star and then 7 right-aligned ones, so a case can append a dash, a
// starred count or blanks in its place.
std::string headOf(const std::string& line) { return line.substr(0, 53); }

// The offset counts bytes from the start of the cluster, not of the file. For a file in clusters 3
// and 4 of 4 KB, file byte 4096 is cluster 4, offset 0.
void fillBytes(RawImageBuilder& image, int32_t cluster, int offset, int count, uint8_t value) {
    std::vector<uint8_t> bytes(size_t(count), value);
    image.putBytes(cluster, offset, bytes);
}

// One listing of a root directory. slots are the root's entries, disk edits the image (mostly its
// cluster chains), options changes the harness, and lines is the complete output expected after
// the heading. disk and options may be null, which leaves the image or the default options as they
// are.
struct LineCase {
    const char* name;
    std::vector<Slot> slots;
    std::function<void(RawImageBuilder&)> disk;
    std::function<void(EngineHarness&)> options;
    std::vector<std::string> lines;
};

// Each case gets its own image and harness, so options, computed areas and counters cannot carry
// over from one case to the next. The case name goes to expectLines to tell which row failed.
void runCases(const std::vector<LineCase>& cases) {
    for (const auto& c : cases) {
        RawImageBuilder image = rootImage(c.slots);
        if (c.disk) c.disk(image);
        EngineHarness h(image);
        if (c.options) c.options(h);
        expectLines(listRoot(h), c.lines, c.name);
    }
}

// Expected once, after the entry lines, in the cases where an entry has a wrong cluster count or
// is invalid. Damaged, F6 Damaged and Read Err do not bring it on by themselves.
const std::string OBSOLETE = "May be obsolete directory.";
// A lone bad slot would fail the plausibility test of the whole root; this
// plausible empty file keeps the root a directory.
const Slot ANCHOR = shortSlot("ANCHOR  TXT", 0x20, 0, 0, STAMP_TIME, STAMP_DATE);
// The line ends after the start cluster field: an empty file whose cluster is 0 has no count.
const std::string ANCHOR_LINE = "ANCHOR   TXT          0  " + STAMP + right(0, 8);

TEST(EntryLines, NormalForm) {
    // Returns an options function that marks clusters first to last as damaged. The inner lambda
    // must capture by value, because it is called long after damageAt has returned and its
    // parameters are gone.
    auto damageAt = [](int32_t first, int32_t last) {
        return [=](EngineHarness& h) {
            h.ctx.layout.computed.damageFirstCluster = first;
            h.ctx.layout.computed.damageLastCluster = last;
        };
    };
    // 10000 bytes need 3 clusters of 4096 bytes, since two hold just 8192. The chain in the case
    // has 2, so the line shows the 2 found and adds Err Num.
    const std::string big = fileLine("BIG      DAT", 10000, 4, 2);
    // A chain shorter than the size needs shows its real length, while one that is too long shows
    // a dash: LONG needs 1 cluster and has 2. Directories are not measured against their size
    // field, so BIGDIR with size -1 and one cluster is correct. The control-byte name is written
    // as two literals because a hex escape takes in all hex digits that follow, and "\x01B" would
    // become a single character.
    runCases({
        {"1-byte file in one cluster", {file("README  TXT", 3, 1)}, [](auto& i) { i.chain({3}); }, nullptr,
         {fileLine("README   TXT", 1, 3, 1)}},
        {"10000 bytes in 2 clusters", {file("BIG     DAT", 4, 10000)}, [](auto& i) { i.chain({4, 5}); }, nullptr,
         {big + "  Err Num", OBSOLETE}},
        {"free first cluster", {file("FREE    DAT", 6, 100)}, nullptr, nullptr,
         {fileLine("FREE     DAT", 100, 6, 0) + "  Err Num", OBSOLETE}},
        {"chain longer than the size needs", {file("LONG    DAT", 7, 1)}, [](auto& i) { i.chain({7, 8}); }, nullptr,
         {headOf(fileLine("LONG     DAT", 1, 7, 0)) + "       -  Err Num", OBSOLETE}},
        {"directory chain beyond 100 clusters", {directory("BIGDIR     ", 10)},
         [](auto& i) { i.chainRun(10, 101); }, nullptr, {headOf(dirLine("BIGDIR      ", 10, 0)) + "       -"}},
        // 4 GB − 1 byte needs 1048576 clusters of 4 KB.
        {"size of 2 GB and more with a short chain", {file("HUGE    DAT", 3, -1)}, [](auto& i) { i.chain({3}); },
         nullptr, {"HUGE     DAT     > 2 GB  " + STAMP + right(3, 8) + " " + right(1, 7) + "  Err Num", OBSOLETE}},
        {"directory with a size of 2 GB and more ends at its count", {shortSlot("BIGDIR     ", 0x10, 3, -1, STAMP_TIME, STAMP_DATE)},
         [](auto& i) { i.chain({3}); }, nullptr, {dirLine("BIGDIR      ", 3, 1)}},
        {"8-digit cluster touches the time", {ANCHOR, file("FAR     DAT", 12345678, 1)}, nullptr, nullptr,
         {ANCHOR_LINE, "FAR      DAT          1  " + STAMP + "12345678          Err Inv", OBSOLETE}},
        {"negative cluster leaves the field blank", {ANCHOR, file("NEG     DAT", 0x80000003u, 1)}, nullptr, nullptr,
         {ANCHOR_LINE, "NEG      DAT          1  " + STAMP + std::string(8, ' ') + "          Err Inv", OBSOLETE}},
        {"volume label without cluster", {shortSlot("MYDISK     ", 0x08, 0, 0, STAMP_TIME, STAMP_DATE)}, nullptr,
         nullptr, {"MYDISK      " + std::string("      <VOL>  ") + STAMP + right(0, 8)}},
        {"empty file without cluster", {file("EMPTY   TXT", 0, 0)}, nullptr, nullptr,
         {headOf(fileLine("EMPTY    TXT", 0, 0, 0))}},
        {"empty file with a cluster", {file("EMPTY   TXT", 3, 0)}, [](auto& i) { i.chain({3}); }, nullptr,
         {fileLine("EMPTY    TXT", 0, 3, 1)}},
        {"control bytes in the name are blanked", {file("A\x01" "B     TXT", 3, 1)}, [](auto& i) { i.chain({3}); },
         nullptr, {headOf(fileLine("A B      TXT", 1, 3, 1)) + "          Err Inv", OBSOLETE}},
        {"chain in the damaged area", {file("README  TXT", 3, 1)}, [](auto& i) { i.chain({3}); }, damageAt(3, 3),
         {fileLine("README   TXT", 1, 3, 1) + "  Damaged"}},
        {"invalid entry under NOFAT has no line", {file("FAR     DAT", 12345678, 1), file("README  TXT", 3, 1)},
         nullptr,
         [](EngineHarness& h) {
             // Without a FAT there are no chains to follow, so README gets its count of 1 from its
             // size although the case sets up no chain. The invalid entry loses its line but still
             // causes the closing obsolete message.
             h.ctx.layout.options.fatCopy = FatCopy::none;
         },
         {fileLine("README   TXT", 1, 3, 1), OBSOLETE}},
        {"slots after a never-used slot are still listed", {Slot{}, file("README  TXT", 3, 1)},
         [](auto& i) { i.chain({3}); }, nullptr, {fileLine("README   TXT", 1, 3, 1)}},
        {"deleted and filler slots give no line",
         {deletedSlot(file("GONE    TXT", 3, 1)), shortSlot("\xF6\xF6\xF6\xF6\xF6\xF6\xF6\xF6   ", 0x20, 3, 1)},
         nullptr, nullptr, {}},
    });
}

// With the errNum option a wrong count no longer ends the line: the check continues with the
// number of clusters the size calls for, 3 for 10000 bytes. A right count ends the line at once,
// so the fill-byte check is skipped.
TEST(EntryLines, ErrNumGoesOnOnlyForAWrongCount) {
    auto errNumInFdiskArea = [](EngineHarness& h) {
        h.ctx.options.listing.errNum = true;
        h.ctx.layout.computed.fdiskFirstCluster = 2;
        h.ctx.layout.computed.fdiskLastCluster = 131;
    };
    runCases({
        // The fill-byte check then reads 3 clusters: the third lies past the
        // chain's end mark and cannot be read.
        {"wrong count goes on with the size's count", {file("BIG     DAT", 4, 10000)},
         [](auto& i) { i.chain({4, 5}); }, errNumInFdiskArea,
         {fileLine("BIG      DAT", 10000, 4, 2) + "  Err Num  Read Err", OBSOLETE}},
        {"right count ends the line before the fill-byte check", {file("README  TXT", 3, 1)},
         [](auto& i) {
             i.chain({3});
             // The file is 1 byte long, so this single byte makes its whole content filler. Were
             // the fill-byte check to run, the line would end in F6 Damaged.
             fillBytes(i, 3, 0, 1, FDISK_FILLER_BYTE);
         },
         errNumInFdiskArea, {fileLine("README   TXT", 1, 3, 1)}},
    });
}

// The check applies to files in the Fdisk area, here set to all data clusters. The 5000-byte file
// fills cluster 3 with 4096 bytes and leaves a tail of 904 bytes in cluster 4. A full chunk is
// reported for a run of 512 filler bytes, the tail when it consists of filler throughout.
TEST(EntryLines, FillByteCheckInTheFdiskArea) {
    auto fdiskArea = [](EngineHarness& h) {
        h.ctx.layout.computed.fdiskFirstCluster = 2;
        h.ctx.layout.computed.fdiskLastCluster = 131;
    };
    const std::string line = fileLine("DATA     BIN", 5000, 3, 2);
    runCases({
        {"clean file", {file("DATA    BIN", 3, 5000)}, [](auto& i) { i.chain({3, 4}); }, fdiskArea, {line}},
        {"512 filler bytes inside a full chunk", {file("DATA    BIN", 3, 5000)},
         [](auto& i) {
             i.chain({3, 4});
             // The run covers bytes 1000 to 1511, so it does not start on a sector boundary and
             // must still be found.
             fillBytes(i, 3, 1000, 512, FDISK_FILLER_BYTE);
         },
         fdiskArea, {line + "  F6 Damaged"}},
        {"the file's last bytes all filler", {file("DATA    BIN", 3, 5000)},
         [](auto& i) {
             i.chain({3, 4});
             fillBytes(i, 4, 0, 5000 - 4096, FDISK_FILLER_BYTE);
         },
         fdiskArea, {line + "  F6 Damaged"}},
        {"filler after the file's end does not count", {file("DATA    BIN", 3, 5000)},
         [](auto& i) {
             i.chain({3, 4});
             // Fills cluster 4 from byte 904, the first one past the file's end, to its last byte:
             // 3192 bytes of filler that belong to no file data.
             fillBytes(i, 4, 5000 - 4096, 4096 - (5000 - 4096), FDISK_FILLER_BYTE);
         },
         fdiskArea, {line}},
        {"unreadable file", {file("DATA    BIN", 3, 5000)}, [](auto& i) { i.chain({3, 4}); },
         [&](EngineHarness& h) {
             fdiskArea(h);
             // The tail of 904 bytes ends in the second sector of cluster 4, and the failing
             // sector is the third. The case thus expects a read error even when the bad sector
             // holds none of the file's bytes. The empty root image serves just to work out the
             // sector number, as it has the same shape.
             h.diskPath.failing.insert(rootImage({}).firstSectorOf(4) + 2);
         },
         {line + "  Read Err"}},
        {"the damaged area takes precedence", {file("DATA    BIN", 3, 5000)},
         [](auto& i) {
             i.chain({3, 4});
             fillBytes(i, 3, 0, 512, FDISK_FILLER_BYTE);
         },
         [&](EngineHarness& h) {
             fdiskArea(h);
             // Just the second cluster of the chain is damaged, so looking at the start cluster
             // would not be enough. The filler run in cluster 3 would otherwise give F6 Damaged.
             h.ctx.layout.computed.damageFirstCluster = 4;
             h.ctx.layout.computed.damageLastCluster = 4;
         },
         {line + "  Damaged"}},
    });
}

// The brief line has no size. Two characters between name and time tell the kind instead: blanks
// for a file, " D" for a directory, " V" for a volume label and "- " for a file of 2 GB and more.
// The start cluster takes 9 columns and the count a blank and 4 more, so 12345 clusters no longer
// fit and appear as four dashes.
TEST(EntryLines, BriefForm) {
    auto brief = [](EngineHarness& h) { h.ctx.options.listing.brief = true; };
    // Leaving out the FAT lets the 12345-cluster file pass as complete in an image of 130
    // clusters, because its count is then derived from its size.
    auto briefWithoutFat = [](EngineHarness& h) {
        h.ctx.options.listing.brief = true;
        h.ctx.layout.options.fatCopy = FatCopy::none;
    };
    runCases({
        {"file", {file("README  TXT", 3, 1)}, [](auto& i) { i.chain({3}); }, brief,
         {"README   TXT  0321" + right(3, 9) + " " + right(1, 4)}},
        {"directory", {directory("SUB        ", 3)}, [](auto& i) { i.chain({3}); }, brief,
         {"SUB         " + std::string(" D") + "0321" + right(3, 9) + " " + right(1, 4)}},
        {"file of 2 GB and more", {file("HUGE    DAT", 3, -1)}, [](auto& i) { i.chain({3}); }, brief,
         {"HUGE     DAT- 0321" + right(3, 9) + " " + right(1, 4) + "  Err Num", OBSOLETE}},
        {"volume label", {shortSlot("MYDISK     ", 0x08, 0, 0, STAMP_TIME, STAMP_DATE)}, nullptr, brief,
         {"MYDISK      " + std::string(" V") + "0321" + right(0, 9)}},
        {"count above 9999", {file("LARGE   DAT", 3, 12345 * 4096)}, nullptr, briefWithoutFat,
         {"LARGE    DAT  0321" + right(3, 9) + " ----"}},
        {"broken chain", {file("LONG    DAT", 7, 1)}, [](auto& i) { i.chain({7, 8}); }, brief,
         {"LONG     DAT  0321" + right(7, 9) + "    -  Err Num", OBSOLETE}},
        {"invalid entry", {ANCHOR, file("FAR     DAT", 12345678, 1)}, nullptr, brief,
         {"ANCHOR   TXT  0321" + right(0, 9), "FAR      DAT" + std::string("  ") + "0321" + " 12345678" + "      Err Inv", OBSOLETE}},
    });
}

TEST(EntryLines, AdjustedClustersFallBackToTheStoredChain) {
    // ADJUSTCLUSTERS 0: the older layout had no root area, so stored cluster c
    // is cluster c - 4 now.
    auto adjust = [](EngineHarness& h) { h.ctx.layout.options.adjustClustersOn = true; };
    // In the first case FIRST is stored as 20 and looked up at 16, which is free. Its chain is
    // found at 20, so the line keeps the adjusted number 16 with a star, and SECOND is then taken
    // at its stored cluster 30. In the second case the chain at 16 fits, so the adjustment stays
    // on and SECOND moves from 30 to 26.
    runCases({
        {"a file found through its stored cluster gets the star and ends the adjustment",
         {file("FIRST   TXT", 20, 1), file("SECOND  TXT", 30, 1)},
         [](auto& i) {
             i.chain({20});
             i.chain({30});
         },
         adjust,
         {headOf(fileLine("FIRST    TXT", 1, 16, 0)) + "*" + right(1, 7), fileLine("SECOND   TXT", 1, 30, 1)}},
        {"a file whose adjusted chain fits keeps the adjustment",
         {file("FIRST   TXT", 20, 1), file("SECOND  TXT", 30, 1)},
         [](auto& i) {
             i.chain({16});
             i.chain({26});
         },
         adjust, {fileLine("FIRST    TXT", 1, 16, 1), fileLine("SECOND   TXT", 1, 26, 1)}},
        {"a subdirectory found through its stored cluster ends the adjustment",
         {directory("SUB        ", 30), file("AFTER   TXT", 40, 1)},
         [](auto& i) {
             // The dot entries identify cluster 30 as a directory whose parent is the root. With
             // nothing at the adjusted cluster 26, they let the listing recognise SUB at its
             // stored cluster.
             i.putDotEntries(30, 0);
             i.chain({30});
             i.chain({40});
         },
         adjust, {dirLine("SUB         ", 26, 0), fileLine("AFTER    TXT", 1, 40, 1)}},
    });
}

// Lists the whole cluster range, so that directories the root does not lead to are met as well,
// and checks that their files are counted apart from those with a full path.
TEST(EntryLines, CountersOfFullPathAndLostDirectories) {
    RawImageBuilder image = rootImage({file("OK      TXT", 3, 1), file("BIG     DAT", 4, 10000),
                                       file("HUGE    DAT", 6, -1), directory("SUB        ", 10)});
    // The chains decide the counters: OK has the 1 cluster it needs, BIG has 2 of 3, and HUGE has
    // 1 of 1048576. fullPathClusters adds the lengths found, including those of files with a wrong
    // count.
    image.chain({3});
    image.chain({4, 5});
    image.chain({6});
    // Cluster 20 is a lost directory: its parent 30 does not list it.
    image.putDotEntries(20, 30);
    // Slots 0 and 1 hold the dot entries, so the files start at slot 2. Cluster 21 is chained
    // below and cluster 22 stays free, which gives one good and one lost file.
    image.putSlots(20, 2, std::vector<Slot>{file("OK      TXT", 21, 1), file("LOST    TXT", 22, 1)});
    image.putDotEntries(30, 0);
    image.chain({20});
    image.chain({21});
    image.chain({30});
    EngineHarness h(image);
    ASSERT_TRUE(listDirectories(h.ctx.engine, 1, h.ctx.layout.computed.lastCluster));
    const RunCounters& c = h.ctx.counters;
    EXPECT_EQ(c.fullPathOkFiles, 1);
    EXPECT_EQ(c.fullPathLostFiles, 2);  // two wrong counts: 10000 bytes and 4 GB − 1 in one cluster
    EXPECT_EQ(c.fullPathEntries, 3);    // the root's three files; SUB counts with its own "."
    EXPECT_EQ(c.fullPathClusters, 1 + 2 + 1);
    EXPECT_EQ(c.lostDirOkFiles, 1);
    EXPECT_EQ(c.lostDirLostFiles, 1);
    EXPECT_EQ(c.lostDirs, 2);  // 20, and 30 whose root entry is missing
    EXPECT_EQ(c.fullPathDirs, 1);
}

TEST(EntryLines, FilesOf2GbAndMoreAreMeasuredByTheirWholeSize) {
    // Without a FAT every chain is taken to be as long as its size needs,
    // which no in-memory image could hold for files this size.
    const uint32_t threeGb = 0xC0000000u, largest = 0xFFFFFFFFu;
    // The casts turn both sizes negative, so a signed reading would go wrong. Taken as unsigned, 3
    // GB is 3221225472 / 4096 = 786432 clusters, and 4294967295 bytes round up to 1048576, whose 7
    // digits just fill the count field.
    RawImageBuilder image = rootImage({file("THREE   DAT", 3, int32_t(threeGb)), file("LARGEST DAT", 4, int32_t(largest))});
    EngineHarness h(image);
    h.ctx.layout.options.fatCopy = FatCopy::none;
    const std::string over2Gb = "     > 2 GB  " + STAMP;
    expectLines(listRoot(h),
                {"THREE    DAT" + over2Gb + right(3, 8) + " " + right(786432, 7),
                 "LARGEST  DAT" + over2Gb + right(4, 8) + " " + right(1048576, 7)},
                "no Err Num");
    const RunCounters& counters = h.ctx.counters;
    EXPECT_EQ(counters.fullPathOkFiles, 2);
    EXPECT_EQ(counters.fullPathLostFiles, 0);
    EXPECT_EQ(counters.fullPathClusters, 786432 + 1048576);
}

TEST(FillBytes, ASizeOf2GbAndMoreReadsFullChunks) {
    // Only the clusters asked for are read; each is a full chunk of a file far larger.
    ImageShape shape;
    // 16 sectors make a cluster of 8 KB, the size of one read chunk, so each of the two clusters
    // is checked as exactly one chunk.
    shape.sectorsPerCluster = 16;
    shape.clusters = 8;
    RawImageBuilder clean(shape), marked(shape);
    for (RawImageBuilder* image : {&clean, &marked}) image->chain({3, 4});
    // Places the run in the second of the two clusters, so a check that stopped after the first
    // would miss it.
    fillBytes(marked, 4, 1000, 512, FDISK_FILLER_BYTE);
    for (const auto& [image, expected] : {std::pair{&clean, FillCheck::clean}, std::pair{&marked, FillCheck::fillerFound}}) {
        EngineHarness h(*image);
        std::vector<uint8_t> chunk;
        EXPECT_EQ(checkFillBytes(h.ctx.engine, 3, 2, 0xFFFFFFFFu, chunk), expected);
    }
}

TEST(FillBytes, ChecksChunkByChunkInLargeClusters) {
    // 16 KB clusters are read in two chunks of 8 KB; the file is 20000 bytes in 2 clusters.
    struct Case {
        const char* name;
        std::function<void(RawImageBuilder&)> disk;
        FillCheck expected;
    };
    // Cluster 3 supplies two full chunks and cluster 4 the tail of 20000 − 16384 = 3616 bytes. The
    // split run leaves 256 filler bytes on each side of the chunk border, too few in either chunk.
    // In the tail a run is not enough: 3615 filler bytes after one other byte still count as
    // clean. Clearing the FAT entry of cluster 3 cuts the way to cluster 4, which is a read error.
    const Case CASES[] = {
        {"clean", nullptr, FillCheck::clean},
        {"a run in the second chunk", [](auto& i) { fillBytes(i, 3, 8192 + 100, 512, FDISK_FILLER_BYTE); },
         FillCheck::fillerFound},
        {"511 bytes are no run", [](auto& i) { fillBytes(i, 3, 100, 511, FDISK_FILLER_BYTE); }, FillCheck::clean},
        {"a run split between chunks does not count",
         [](auto& i) { fillBytes(i, 3, 8192 - 256, 512, FDISK_FILLER_BYTE); }, FillCheck::clean},
        {"the tail all filler", [](auto& i) { fillBytes(i, 4, 0, 20000 - 16384, FDISK_FILLER_BYTE); },
         FillCheck::fillerFound},
        {"the tail partly filler", [](auto& i) { fillBytes(i, 4, 1, 20000 - 16384 - 1, FDISK_FILLER_BYTE); },
         FillCheck::clean},
        {"the chain breaks before the last cluster", [](auto& i) { i.setFat(3, 0); }, FillCheck::readError},
    };
    ImageShape shape;
    shape.sectorsPerCluster = 32;
    shape.clusters = 8;
    for (const auto& c : CASES) {
        RawImageBuilder image(shape);
        image.chain({3, 4});
        // Must follow the chain call, since the broken-chain case overwrites the FAT entry that
        // call has just set.
        if (c.disk) c.disk(image);
        EngineHarness h(image);
        std::vector<uint8_t> chunk;
        EXPECT_EQ(checkFillBytes(h.ctx.engine, 3, 2, 20000, chunk), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace salvor
