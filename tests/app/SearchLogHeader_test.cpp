/*
 * Checks the text at the top of a search log from both sides: what the writers send to the log,
 * the summary and the screen, and what the reader takes from such text back into a layout.
 * HeaderRig ties the two together: its RunContext prints into memory, writeAll() calls the writers
 * in log order, and read() feeds text to the reader. Values kept in the layout are stored there by
 * the reader, while the version, the code page and a read failure come back in
 * SearchLogHeaderInfo. That result is what checkSearchLogHeader() judges, together with the
 * layout's QAD option, to refuse the log, warn or go on.
 */
#include "app/SearchLogHeader.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/RunContext.h"
#include "platform/PosixFileSystem.h"
#include "support/DiskIdPrinter.h"
#include "support/Fakes.h"
#include "support/MemoryLogFiles.h"

namespace salvor {
namespace {

using namespace test;

const std::string CRLF = "\r\n";

/// A run whose output log and summary file are held in memory.
struct HeaderRig : FakeHostServices {
    // Members are initialised in the order they are declared, and these depend on each other: host
    // is built from files, and ctx from host.
    PosixFileSystem files;
    Host host = hostWith(files);
    RunContext ctx{host};
    // Shared with the MemoryOutputFile handed to ctx.out, so a test can still look at the bytes
    // through its own pointer.
    std::shared_ptr<WrittenFile> log = std::make_shared<WrittenFile>();
    std::shared_ptr<WrittenFile> summary = std::make_shared<WrittenFile>();

    HeaderRig() {
        ctx.out.attachOutputLog(std::make_unique<MemoryOutputFile>(log), "salv.txt");
        ctx.out.attachSummary(std::make_unique<MemoryOutputFile>(summary), "sum.txt");
    }

    /// The whole top of a search log: banner block, header, damage lines, heads.
    std::string writeAll() {
        ctx.out.printBannerBlock(ctx.options.banner);
        writeSearchLogHeader(ctx);
        writeDamageLines(ctx);
        writeColumnHeads(ctx);
        // The bytes are looked at only after the flush, so text still waiting in ctx.out cannot be
        // missed.
        ctx.out.flushAll();
        return log->bytes;
    }

    // Parses the text into this rig's own ctx.layout. fatCopy is first set to preferSecond, the
    // one choice the writer has no line for, so a header without a FAT copy line has to come back
    // with that value.
    SearchLogHeaderInfo read(const std::string& text) {
        ctx.layout.options.fatCopy = FatCopy::preferSecond;
        TextInputFile file(text, 7);
        return readSearchLogHeader(ctx, file);
    }
};

/// What a search of a FAT32 partition with every header option on holds.
PartitionLayout everyOption() {
    PartitionLayout l;
    // The trailing blanks matter: the expected header line ends right after the 1, so the writer
    // has to drop them.
    l.args.diskName = "1                             ";
    l.args.cylinder = 260;
    l.args.head = 0;
    l.args.sector = 33;
    l.args.fatSizeArg = l.computed.fatSizeSectors = 1204;
    l.args.clusterKB = 4;
    // Must agree with clusterKB above, because the header gives the size in KB: 4096 bytes are 4
    // KB.
    l.computed.bytesPerCluster = 4096;
    l.args.root = 2;
    l.computed.partitionSizeMB = 1000;
    l.options.fatCopy = FatCopy::preferFirst;
    l.options.fatFile = true;
    l.options.adjustClustersOn = true;
    l.args.adjustClusters = -5;
    l.options.strict = l.options.noStrict = l.options.useXms = true;
    l.options.adjustOn = true;
    l.args.adjustFromArg = 10;
    l.args.adjustToArg = -20;
    l.args.adjustArg = 3;
    return l;
}

// Compares the whole text, so the order of the lines counts as much as their values. Digits start
// in column 30 and a minus sign takes column 29: 10 follows 29 characters, -20 follows 28.
TEST(SearchLogHeader, LinesPutEveryValueInColumnThirty) {
    HeaderRig rig;
    rig.ctx.layout = everyOption();
    rig.ctx.layout.options.qad = true;
    // The code page is a run option and not part of the layout; the reader likewise returns it in
    // SearchLogHeaderInfo.
    rig.ctx.options.codePage = 850;
    // The blank line at the end is the one writeDamageLines() writes even when no damage is
    // assumed.
    const std::string header =
        "Disk number:                 1\r\n"
        "Cylinder number:             260\r\n"
        "Head:                        0\r\n"
        "Sector:                      33\r\n"
        "Assumed FAT size (sectors):  1204\r\n"
        "Assumed cluster size (KB):   4\r\n"
        "Assumed root cluster:        2\r\n"
        "Assumed partition size (MB): 1000\r\n"
        "Codepage used during search: 850\r\n"
        "FAT copy used:               1 default\r\n"
        "Fat file:                    Yes\r\n"
        "Adjust clusters:            -5\r\n"
        "Strict:                      Yes\r\n"
        "Nostrict:                    Yes\r\n"
        "Qad:                         Yes\r\n"
        "Use XMS:                     Yes\r\n"
        "Adjust from:                 10\r\n"
        "Adjust to:                  -20\r\n"
        "Adjust:                      3\r\n"
        "\r\n";
    const std::string heads =
        "Name               Size  MM-DD-YYYY  Time     First    No of\r\n"
        "                                              cluster  clusters\r\n";
    EXPECT_EQ(rig.writeAll(), "\r\nSalvor, version 5.5. \r\n\r\n" + header + heads);
    // The summary gets the header and its closing blank line, but neither the banner block nor the
    // column heads.
    EXPECT_EQ(rig.summary->bytes, header);
}

TEST(SearchLogHeader, OptionalLinesFollowTheirSettings) {
    struct LineCase {
        const char* name;
        void (*set)(PartitionLayout&);
        std::string present;  // a line that must be written, or empty
        std::string absent;   // a label that must not appear, or empty
    };
    // Three cases rest on a conversion. Setting rootEntries turns the root line from a cluster
    // number into a count of entries. A 512-byte cluster is less than one whole KB and is written
    // as 0. Head and sector are cut to signed 16-bit values: 65535 has all sixteen bits set and
    // becomes -1, while 65536 + 63 loses the bit above them and leaves 63.
    const LineCase cases[] = {
        {"FAT16 root size", [](PartitionLayout& l) { l.computed.rootEntries = 512; l.args.root = 512; },
         "Assumed root size (entries): 512\r\n", "Assumed root cluster:"},
        {"512-byte clusters", [](PartitionLayout& l) { l.computed.bytesPerCluster = 512; }, "Assumed cluster size (KB):   0\r\n",
         ""},
        {"no FAT copy keyword", [](PartitionLayout& l) { l.options.fatCopy = FatCopy::preferSecond; }, "", "FAT copy used:"},
        {"NOFAT", [](PartitionLayout& l) { l.options.fatCopy = FatCopy::none; }, "FAT copy used:               None\r\n", ""},
        {"second copy", [](PartitionLayout& l) { l.options.fatCopy = FatCopy::second; }, "FAT copy used:               2\r\n",
         ""},
        {"head and sector as 16-bit values", [](PartitionLayout& l) { l.args.head = 65535; l.args.sector = 65536 + 63; },
         "Head:                       -1\r\nSector:                      63\r\n", ""},
        {"trailing blanks of the disk name", [](PartitionLayout& l) { l.args.diskName = "PS   "; },
         "Disk number:                 PS\r\n", ""},
        {"no options", [](PartitionLayout&) {}, "", "Adjust"},
        {"no flags", [](PartitionLayout&) {}, "", "Yes"},
    };
    for (const LineCase& c : cases) {
        HeaderRig rig;
        // Set before the case runs, so that a case can still choose another copy. With
        // preferSecond no FAT copy line is written.
        rig.ctx.layout.options.fatCopy = FatCopy::preferSecond;
        c.set(rig.ctx.layout);
        std::string text = rig.writeAll();
        if (!c.present.empty()) {
            EXPECT_NE(text.find(c.present), std::string::npos) << c.name << "\n" << text;
        }
        // One word can rule out a group of lines: "Adjust" begins all four adjust labels, and
        // "Yes" is the value that the flag lines share.
        if (!c.absent.empty()) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << c.name << "\n" << text;
        }
    }
}

TEST(SearchLogHeader, DamageLinesAndTheReductionNote) {
    struct DamageCase {
        const char* name;
        int32_t damageFirst, fdiskFirst, reduction;
        std::string lines;
    };
    // 256 and 257 pin the limit: a reduction of 256 clusters passes without a note, 257 brings it.
    // A blank line closes the block in every case, even when it is all there is.
    const DamageCase cases[] = {
        {"nothing assumed", 0, 0, 256, "\r\n"},
        {"damage", 5000, 0, 0, "Assumed first damage:        5000\r\nAssumed damage length:       100\r\n\r\n"},
        {"fdisk range", 0, 3, 0, "Assumed first fdisk cyl:     3\r\nAssumed last fdisk cyl:      7\r\n\r\n"},
        {"reduced by more than 256 clusters", 0, 0, 257,
         "\r\nAssumed partition size reduced due to end of disk.\r\n\r\n"},
    };
    for (const DamageCase& c : cases) {
        HeaderRig rig;
        PartitionLayout& l = rig.ctx.layout;
        l.computed.damageFirstSector = c.damageFirst;
        // Set in every case, like the last fdisk cylinder below, though most cases expect no line
        // for them. A length of 100 with a first damaged sector of 0 must write nothing.
        l.args.damageLength = 100;
        l.options.fdiskDamage = c.fdiskFirst != 0;
        l.args.fdiskFirstCylinder = c.fdiskFirst;
        l.args.fdiskLastCylinder = 7;
        l.computed.reduction = c.reduction;
        writeDamageLines(rig.ctx);
        rig.ctx.out.flushAll();
        EXPECT_EQ(rig.log->bytes, c.lines) << c.name;
        EXPECT_EQ(rig.summary->bytes, c.lines) << c.name;
    }
}

TEST(SearchLogHeader, TheFatCopyLineShowsTheCopyTheReadsTake) {
    struct Case {
        const char* name;
        FatCopy asked;
        // Goes into ctx.fat.forcedCopy. When set, it decides the line in place of the asked copy,
        // and the word "default" disappears: preferFirst gives "1 default", but "1" once the first
        // copy is forced.
        std::optional<FatCopy> forced;
        std::string line;  // empty: no line
    };
    const Case CASES[] = {
        {"both copies", FatCopy::preferSecond, std::nullopt, ""},
        {"both copies, an image file of one copy", FatCopy::preferSecond, FatCopy::first, "FAT copy used:               1\r\n"},
        {"DEFAULT1, an image file of one copy", FatCopy::preferFirst, FatCopy::first, "FAT copy used:               1\r\n"},
        {"DEFAULT1", FatCopy::preferFirst, std::nullopt, "FAT copy used:               1 default\r\n"},
    };
    for (const Case& c : CASES) {
        HeaderRig rig;
        rig.ctx.layout = everyOption();
        rig.ctx.layout.options.fatCopy = c.asked;
        rig.ctx.fat.forcedCopy = c.forced;
        const std::string text = rig.writeAll();
        const size_t at = text.find("FAT copy used:");
        // Cuts out the line from its label up to and including the LF, so it can be compared
        // exactly. For "1" the LF is 31 characters after the label starts, which makes a length of
        // 32. A missing label gives an empty string, as the first case expects.
        EXPECT_EQ(at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) + 1 - at), c.line) << c.name;
        // A forced copy changes only what is printed; the option in the layout must stay as it was
        // asked for.
        EXPECT_EQ(rig.ctx.layout.options.fatCopy, c.asked) << c.name;
    }
}

TEST(SearchLogHeader, BriefColumnHeadIsOneLineAndNeverInTheSummary) {
    HeaderRig rig;
    rig.ctx.options.listing.brief = true;
    writeColumnHeads(rig.ctx);
    rig.ctx.out.flushAll();
    EXPECT_EQ(rig.log->bytes, "Name          MMYY Clusters \r\n");
    // The screen gets the same line with a bare LF where the log has CR LF.
    EXPECT_EQ(rig.console.text, "Name          MMYY Clusters \n");
    EXPECT_EQ(rig.summary->bytes, "");
}

// One rig writes the header and a second one reads it, then the layouts are compared field by
// field. A setting that is off has no line, so its fields in the expected layout must hold the
// value an untouched layout has.
TEST(SearchLogHeader, WrittenHeaderReadsBackAsTheSearchUsedIt) {
    struct RoundTripCase {
        const char* name;
        PartitionLayout layout;
        // The disk the reader must derive from the written name, as the layouts set only diskName:
        // "1" becomes bios(1) and "PS" becomes ide(2).
        DiskId disk;
        FatCopy fatCopy;
    };
    PartitionLayout fat16 = everyOption();
    fat16.args.diskName = "PS";
    fat16.computed.rootEntries = 512;
    fat16.args.root = 512;
    fat16.computed.bytesPerCluster = 512;
    // 512-byte clusters are written as 0 KB, so 0 is what must come back.
    fat16.args.clusterKB = 0;
    fat16.options.fatCopy = FatCopy::second;
    fat16.options.fatFile = fat16.options.strict = fat16.options.useXms = fat16.options.adjustClustersOn = fat16.options.adjustOn = false;
    // With both adjust options off these values are not written and read back as 0. The -5 left by
    // everyOption() could not match.
    fat16.args.adjustClusters = fat16.args.adjustFromArg = fat16.args.adjustToArg = fat16.args.adjustArg = 0;
    PartitionLayout noFat = everyOption();
    noFat.options.fatCopy = FatCopy::none;
    // No FAT copy line is written here, so the value checked afterwards is the one
    // HeaderRig::read() put in before parsing.
    PartitionLayout noCopyKeyword = everyOption();
    noCopyKeyword.options.fatCopy = FatCopy::preferSecond;
    const RoundTripCase cases[] = {
        {"FAT32 with every option", everyOption(), DiskId::bios(1), FatCopy::preferFirst},
        {"FAT16 on an IDE device with 512-byte clusters", fat16, DiskId::ide(2), FatCopy::second},
        {"NOFAT", noFat, DiskId::bios(1), FatCopy::none},
        {"no FAT copy keyword", noCopyKeyword, DiskId::bios(1), FatCopy::preferSecond},
    };
    for (const RoundTripCase& c : cases) {
        HeaderRig search;
        search.ctx.layout = c.layout;
        // Brings damage and fdisk lines into the text. The last checks of the loop require the
        // reader to pass over them.
        search.ctx.layout.computed.damageFirstSector = 9000;
        search.ctx.layout.args.damageLength = 10;
        search.ctx.layout.options.fdiskDamage = true;
        search.ctx.layout.args.fdiskFirstCylinder = 1;
        search.ctx.layout.args.fdiskLastCylinder = 2;
        search.ctx.options.codePage = 850;
        std::string text = search.writeAll();

        // A fresh rig, so that a value found in its layout cannot be left over from the writing
        // run.
        HeaderRig copy;
        SearchLogHeaderInfo info = copy.read(text);
        const PartitionLayout& want = c.layout;
        const PartitionLayout& got = copy.ctx.layout;
        // The version keeps its closing full stop: the banner's "version 5.5. " is read as "5.5.".
        EXPECT_EQ(info.version, "5.5.") << c.name;
        EXPECT_EQ(info.codePage, 850) << c.name;
        EXPECT_EQ(got.args.disk, c.disk) << c.name;
        // Expects the name up to its first blank. "PS" has none, so find() returns npos and
        // substr() keeps the whole name.
        EXPECT_EQ(got.args.diskName, std::string(want.args.diskName.substr(0, want.args.diskName.find(' ')))) << c.name;
        EXPECT_EQ(got.args.cylinder, want.args.cylinder) << c.name;
        EXPECT_EQ(got.args.head, want.args.head) << c.name;
        EXPECT_EQ(got.args.sector, want.args.sector) << c.name;
        EXPECT_EQ(got.args.fatSizeArg, want.args.fatSizeArg) << c.name;
        EXPECT_EQ(got.args.clusterKB, want.args.clusterKB) << c.name;
        EXPECT_EQ(got.args.root, want.args.root) << c.name;
        EXPECT_EQ(got.options.fatCopy, c.fatCopy) << c.name;
        EXPECT_EQ(got.options.noFat(), want.options.noFat()) << c.name;
        EXPECT_EQ(got.options.fatFile, want.options.fatFile) << c.name;
        EXPECT_EQ(got.options.strict, want.options.strict) << c.name;
        EXPECT_EQ(got.options.noStrict, want.options.noStrict) << c.name;
        EXPECT_EQ(got.options.useXms, want.options.useXms) << c.name;
        EXPECT_EQ(got.options.qad, false) << c.name;
        EXPECT_EQ(got.options.adjustClustersOn, want.options.adjustClustersOn) << c.name;
        EXPECT_EQ(got.args.adjustClusters, want.args.adjustClusters) << c.name;
        EXPECT_EQ(got.options.adjustOn, want.options.adjustOn) << c.name;
        EXPECT_EQ(got.args.adjustFromArg, want.args.adjustFromArg) << c.name;
        EXPECT_EQ(got.args.adjustToArg, want.args.adjustToArg) << c.name;
        EXPECT_EQ(got.args.adjustArg, want.args.adjustArg) << c.name;
        EXPECT_EQ(got.args.damageFirstSector, 0) << c.name << ": damage is for people only";
        EXPECT_EQ(got.options.fdiskDamage, false) << c.name;
        // The header does carry a partition size line, with 1000 in these cases, but the reader
        // leaves the computed size alone.
        EXPECT_EQ(got.computed.partitionSizeMB, 0) << c.name;
    }
}

TEST(SearchLogHeader, ReadingKeepsAbsentFieldsTakesTheLastLineAndStopsAtLineHundred) {
    std::string text;
    text += "Cylinder number:             5\r\n";
    text += "Cylinder number:             6\r\n";
    for (int line = 3; line < 100; ++line) text += "filler\r\n";
    text += "Strict:                      Yes\r\n";  // line 100
    text += "Nostrict:                    Yes\r\n";  // line 101
    HeaderRig rig;
    // The text has no Head line, so this value must survive the reading.
    rig.ctx.layout.args.head = 7;
    SearchLogHeaderInfo info = rig.read(text);
    EXPECT_EQ(rig.ctx.layout.args.cylinder, 6);
    EXPECT_EQ(rig.ctx.layout.args.head, 7);
    EXPECT_EQ(rig.ctx.layout.options.strict, true);
    EXPECT_EQ(rig.ctx.layout.options.noStrict, false);
    EXPECT_EQ(rig.ctx.layout.options.fatCopy, FatCopy::preferSecond);
    // Without their lines the code page is 0 and the version empty. checkSearchLogHeader() treats
    // both as mismatches and not as unknown values.
    EXPECT_EQ(info.codePage, 0);
    EXPECT_EQ(info.version, "");
}

// Absent lines are allowed in a header, so one cut short by a failed read would look like a
// complete one. Only readFailed tells the two apart.
TEST(SearchLogHeader, AReadErrorIsReportedNotTakenForTheEnd) {
    const std::string text = "Disk number:                 1\r\n"
                             "Cylinder number:             5\r\n"
                             "Head:                        7\r\n";
    // Reads the same text without a failure first: head becomes 7, which shows that the 0 expected
    // below comes from the failure.
    HeaderRig whole;
    TextInputFile intact(text, 16);
    EXPECT_FALSE(readSearchLogHeader(whole.ctx, intact).readFailed);
    EXPECT_EQ(whole.ctx.layout.args.head, 7);

    HeaderRig cut;
    TextInputFile failing(text, 16, 40);
    SearchLogHeaderInfo info = readSearchLogHeader(cut.ctx, failing);
    EXPECT_TRUE(info.readFailed);
    EXPECT_EQ(cut.ctx.layout.args.head, 0) << "nothing after the failure is read";
}

TEST(SearchLogHeader, ChecksRefuseQadAndAnotherCodePageAndWarnOfAnotherVersion) {
    struct CheckCase {
        const char* name;
        bool qad;
        std::string version;
        int16_t searchCodePage;
        // Empty means that the run may go on, with or without a warning; 1 means that the log is
        // refused.
        std::optional<int> status;
        std::string screen;
    };
    const std::string mismatch865 =
        "The current DOS font codepage, 850,\n"
        "does not match the codepage assumed during search, 865.\n"
        "Before copying files, you can do:\n"
        "set codepage=865\n"
        "but national characters in long names may not become correct.\n";
    const std::string versionWarning = "The salv.txt file is not made using Salvor version 5.5.\n";
    // The combined cases fix the order of the checks. The QAD log also has another version and
    // code page, yet prints only its own message. When version and code page both differ, the
    // version warning comes first, then the code page text, and only the latter causes status 1.
    const CheckCase cases[] = {
        {"all fits", false, "5.5.", 850, std::nullopt, ""},
        {"QAD log refused before anything else", true, "4.0.", 865, 1,
         "This option cannot be used with this search log file.\n"},
        {"other version goes on", false, "5.4.", 850, std::nullopt, versionWarning},
        {"no banner line", false, "", 850, std::nullopt, versionWarning},
        {"code page 865 against 850", false, "5.5.", 865, 1, mismatch865},
        {"other version and code page", false, "5.4.", 865, 1, versionWarning + mismatch865},
        {"no code page line", false, "5.5.", 0, 1,
         "The current DOS font codepage, 850,\n"
         "does not match the codepage assumed during search, 0.\n"
         "Before copying files, you can do:\n"
         "set codepage=0\n"
         "but national characters in long names may not become correct.\n"},
    };
    for (const CheckCase& c : cases) {
        HeaderRig rig;
        rig.ctx.options.codePage = 850;
        rig.ctx.layout.options.qad = c.qad;
        EXPECT_EQ(checkSearchLogHeader(rig.ctx, SearchLogHeaderInfo{c.searchCodePage, c.version}), c.status)
            << c.name;
        EXPECT_EQ(rig.console.text, c.screen) << c.name;
    }
}

// Uses a hand-written header, since the round trip covers only version 5.5 with QAD off. The
// reader reports the version it finds and leaves judging it to checkSearchLogHeader().
TEST(SearchLogHeader, QadAndVersionAreReadFromTheirLines) {
    HeaderRig rig;
    SearchLogHeaderInfo info = rig.read("\r\nSalvor, version 5.4. \r\nQad:                         Yes\r\n");
    EXPECT_EQ(info.version, "5.4.");
    EXPECT_EQ(rig.ctx.layout.options.qad, true);
}

}  // namespace
}  // namespace salvor
