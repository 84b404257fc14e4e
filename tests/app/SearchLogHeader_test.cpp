#include "app/SearchLogHeader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/RunContext.h"
#include "platform/PosixFileSystem.h"
#include "support/Fakes.h"
#include "support/MemoryLogFiles.h"

namespace salvor {
namespace {

using namespace test;

const std::string CRLF = "\r\n";

/// A run whose output log and summary file are held in memory.
struct HeaderRig : FakeHostServices {
    PosixFileSystem files;
    Host host = hostWith(files);
    RunContext ctx{host};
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
        ctx.out.flushAll();
        return log->bytes;
    }

    SearchLogHeaderInfo read(const std::string& text) {
        ctx.layout.fatCopy = FAT_COPY_PREFER_SECOND;
        TextInputFile file(text, 7);
        return readSearchLogHeader(ctx, file);
    }
};

/// What a search of a FAT32 partition with every header option on holds.
PartitionLayout everyOption() {
    PartitionLayout l;
    l.diskName = "1                             ";
    l.cylinder = 260;
    l.head = 0;
    l.sector = 33;
    l.fatSizeArg = l.fatSizeSectors = 1204;
    l.clusterKB = 4;
    l.bytesPerCluster = 4096;
    l.root = 2;
    l.partitionSizeMB = 1000;
    l.fatCopy = FAT_COPY_PREFER_FIRST;
    l.fatFile = FLAG_TRUE;
    l.adjustClustersOn = FLAG_TRUE;
    l.adjustClusters = -5;
    l.strict = l.noStrict = l.useXms = FLAG_TRUE;
    l.adjustOn = FLAG_TRUE;
    l.adjustFromArg = 10;
    l.adjustToArg = -20;
    l.adjustArg = 3;
    return l;
}

TEST(SearchLogHeader, LinesPutEveryValueInColumnThirty) {
    HeaderRig rig;
    rig.ctx.layout = everyOption();
    rig.ctx.layout.qad = FLAG_TRUE;
    rig.ctx.options.codePage = 850;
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
    EXPECT_EQ(rig.summary->bytes, header);
}

TEST(SearchLogHeader, OptionalLinesFollowTheirSettings) {
    struct LineCase {
        const char* name;
        void (*set)(PartitionLayout&);
        std::string present;  // a line that must be written, or empty
        std::string absent;   // a label that must not appear, or empty
    };
    const LineCase cases[] = {
        {"FAT16 root size", [](PartitionLayout& l) { l.rootEntries = 512; l.root = 512; },
         "Assumed root size (entries): 512\r\n", "Assumed root cluster:"},
        {"512-byte clusters", [](PartitionLayout& l) { l.bytesPerCluster = 512; }, "Assumed cluster size (KB):   0\r\n",
         ""},
        {"no FAT copy keyword", [](PartitionLayout& l) { l.fatCopy = FAT_COPY_PREFER_SECOND; }, "", "FAT copy used:"},
        {"NOFAT", [](PartitionLayout& l) { l.fatCopy = FAT_COPY_NONE; }, "FAT copy used:               None\r\n", ""},
        {"second copy", [](PartitionLayout& l) { l.fatCopy = FAT_COPY_SECOND; }, "FAT copy used:               2\r\n",
         ""},
        {"head and sector as 16-bit values", [](PartitionLayout& l) { l.head = 65535; l.sector = 65536 + 63; },
         "Head:                       -1\r\nSector:                      63\r\n", ""},
        {"trailing blanks of the disk name", [](PartitionLayout& l) { l.diskName = "PS   "; },
         "Disk number:                 PS\r\n", ""},
        {"no options", [](PartitionLayout&) {}, "", "Adjust"},
        {"no flags", [](PartitionLayout&) {}, "", "Yes"},
    };
    for (const LineCase& c : cases) {
        HeaderRig rig;
        rig.ctx.layout.fatCopy = FAT_COPY_PREFER_SECOND;
        c.set(rig.ctx.layout);
        std::string text = rig.writeAll();
        if (!c.present.empty()) {
            EXPECT_NE(text.find(c.present), std::string::npos) << c.name << "\n" << text;
        }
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
        l.damageFirstSector = c.damageFirst;
        l.damageLength = 100;
        l.fdiskDamage = toFlag(c.fdiskFirst != 0);
        l.fdiskFirstCylinder = c.fdiskFirst;
        l.fdiskLastCylinder = 7;
        l.reduction = c.reduction;
        writeDamageLines(rig.ctx);
        rig.ctx.out.flushAll();
        EXPECT_EQ(rig.log->bytes, c.lines) << c.name;
        EXPECT_EQ(rig.summary->bytes, c.lines) << c.name;
    }
}

TEST(SearchLogHeader, BriefColumnHeadIsOneLineAndNeverInTheSummary) {
    HeaderRig rig;
    rig.ctx.layout.brief = FLAG_TRUE;
    writeColumnHeads(rig.ctx);
    rig.ctx.out.flushAll();
    EXPECT_EQ(rig.log->bytes, "Name          MMYY Clusters \r\n");
    EXPECT_EQ(rig.console.text, "Name          MMYY Clusters \n");
    EXPECT_EQ(rig.summary->bytes, "");
}

TEST(SearchLogHeader, WrittenHeaderReadsBackAsTheSearchUsedIt) {
    struct RoundTripCase {
        const char* name;
        PartitionLayout layout;
        int16_t diskNumber;
        int16_t fatCopy;
    };
    PartitionLayout fat16 = everyOption();
    fat16.diskName = "PS";
    fat16.rootEntries = 512;
    fat16.root = 512;
    fat16.bytesPerCluster = 512;
    fat16.clusterKB = 0;
    fat16.fatCopy = FAT_COPY_SECOND;
    fat16.fatFile = fat16.strict = fat16.useXms = fat16.adjustClustersOn = fat16.adjustOn = FLAG_FALSE;
    fat16.adjustClusters = fat16.adjustFromArg = fat16.adjustToArg = fat16.adjustArg = 0;
    PartitionLayout noFat = everyOption();
    noFat.fatCopy = FAT_COPY_NONE;
    noFat.noFat = FLAG_TRUE;
    PartitionLayout noCopyKeyword = everyOption();
    noCopyKeyword.fatCopy = FAT_COPY_PREFER_SECOND;
    const RoundTripCase cases[] = {
        {"FAT32 with every option", everyOption(), 128, FAT_COPY_PREFER_FIRST},
        {"FAT16 on an IDE device with 512-byte clusters", fat16, 2, FAT_COPY_SECOND},
        {"NOFAT", noFat, 128, FAT_COPY_NONE},
        {"no FAT copy keyword", noCopyKeyword, 128, FAT_COPY_PREFER_SECOND},
    };
    for (const RoundTripCase& c : cases) {
        HeaderRig search;
        search.ctx.layout = c.layout;
        search.ctx.layout.damageFirstSector = 9000;
        search.ctx.layout.damageLength = 10;
        search.ctx.layout.fdiskDamage = FLAG_TRUE;
        search.ctx.layout.fdiskFirstCylinder = 1;
        search.ctx.layout.fdiskLastCylinder = 2;
        search.ctx.options.codePage = 850;
        std::string text = search.writeAll();

        HeaderRig copy;
        SearchLogHeaderInfo info = copy.read(text);
        const PartitionLayout& want = c.layout;
        const PartitionLayout& got = copy.ctx.layout;
        EXPECT_EQ(info.version, "5.5.") << c.name;
        EXPECT_EQ(info.codePage, 850) << c.name;
        EXPECT_EQ(got.diskNumber, c.diskNumber) << c.name;
        EXPECT_EQ(got.diskName, std::string(want.diskName.substr(0, want.diskName.find(' ')))) << c.name;
        EXPECT_EQ(got.cylinder, want.cylinder) << c.name;
        EXPECT_EQ(got.head, want.head) << c.name;
        EXPECT_EQ(got.sector, want.sector) << c.name;
        EXPECT_EQ(got.fatSizeArg, want.fatSizeArg) << c.name;
        EXPECT_EQ(got.clusterKB, want.clusterKB) << c.name;
        EXPECT_EQ(got.root, want.root) << c.name;
        EXPECT_EQ(got.fatCopy, c.fatCopy) << c.name;
        EXPECT_EQ(got.noFat, want.noFat) << c.name;
        EXPECT_EQ(got.fatFile, want.fatFile) << c.name;
        EXPECT_EQ(got.strict, want.strict) << c.name;
        EXPECT_EQ(got.noStrict, want.noStrict) << c.name;
        EXPECT_EQ(got.useXms, want.useXms) << c.name;
        EXPECT_EQ(got.qad, FLAG_FALSE) << c.name;
        EXPECT_EQ(got.adjustClustersOn, want.adjustClustersOn) << c.name;
        EXPECT_EQ(got.adjustClusters, want.adjustClusters) << c.name;
        EXPECT_EQ(got.adjustOn, want.adjustOn) << c.name;
        EXPECT_EQ(got.adjustFromArg, want.adjustFromArg) << c.name;
        EXPECT_EQ(got.adjustToArg, want.adjustToArg) << c.name;
        EXPECT_EQ(got.adjustArg, want.adjustArg) << c.name;
        EXPECT_EQ(got.damageFirstSector, 0) << c.name << ": damage is for people only";
        EXPECT_EQ(got.fdiskDamage, FLAG_FALSE) << c.name;
        EXPECT_EQ(got.partitionSizeMB, 0) << c.name;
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
    rig.ctx.layout.head = 7;
    SearchLogHeaderInfo info = rig.read(text);
    EXPECT_EQ(rig.ctx.layout.cylinder, 6);
    EXPECT_EQ(rig.ctx.layout.head, 7);
    EXPECT_EQ(rig.ctx.layout.strict, FLAG_TRUE);
    EXPECT_EQ(rig.ctx.layout.noStrict, FLAG_FALSE);
    EXPECT_EQ(rig.ctx.layout.fatCopy, FAT_COPY_PREFER_SECOND);
    EXPECT_EQ(info.codePage, 0);
    EXPECT_EQ(info.version, "");
}

TEST(SearchLogHeader, ChecksRefuseQadAndAnotherCodePageAndWarnOfAnotherVersion) {
    struct CheckCase {
        const char* name;
        bool qad;
        std::string version;
        int16_t searchCodePage;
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
        rig.ctx.layout.qad = toFlag(c.qad);
        EXPECT_EQ(checkSearchLogHeader(rig.ctx, SearchLogHeaderInfo{c.searchCodePage, c.version}), c.status)
            << c.name;
        EXPECT_EQ(rig.console.text, c.screen) << c.name;
    }
}

TEST(SearchLogHeader, QadAndVersionAreReadFromTheirLines) {
    HeaderRig rig;
    SearchLogHeaderInfo info = rig.read("\r\nSalvor, version 5.4. \r\nQad:                         Yes\r\n");
    EXPECT_EQ(info.version, "5.4.");
    EXPECT_EQ(rig.ctx.layout.qad, FLAG_TRUE);
}

}  // namespace
}  // namespace salvor
