#include "app/SearchSummary.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/RunContext.h"
#include "support/Fakes.h"

namespace salvor {
namespace {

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
    Host host = hostWith(files);
    test::MemoryDiskPath disk;
    RunContext ctx{host, disk};
    std::string log;
    std::string summary;

    SummaryHarness() {
        ctx.options.outputLogName = "salv.txt";
        ctx.options.summaryName = "sum.txt";
        ctx.out.attachOutputLog(std::make_unique<MemoryFile>(log), "salv.txt");
        ctx.out.attachSummary(std::make_unique<MemoryFile>(summary), "sum.txt");
    }
};

std::string line(const std::string& label, const std::string& count) { return label + count + "\r\n"; }

// ------------------------------------------------------------ FAT statistics

std::array<uint8_t, 512> fat16Sector(std::initializer_list<uint16_t> entries) {
    std::array<uint8_t, 512> sector{};
    int at = 0;
    for (uint16_t e : entries) {
        sector[at] = uint8_t(e);
        sector[at + 1] = uint8_t(e >> 8);
        at += 2;
    }
    return sector;
}

std::array<uint8_t, 512> fat32Sector(std::initializer_list<uint32_t> entries) {
    std::array<uint8_t, 512> sector{};
    int at = 0;
    for (uint32_t e : entries) {
        for (int i = 0; i < 4; ++i) sector[at + i] = uint8_t(e >> (8 * i));
        at += 4;
    }
    return sector;
}

TEST(CountFatSector, ClassifiesEntriesOfEachWidth) {
    struct Case {
        const char* name;
        std::array<uint8_t, 512> sector;
        bool fourByte;
        bool first;
        int32_t ends;
        int32_t links;
    };
    const Case cases[] = {
        {"FAT16 ends are FFFF and FFF8, bad and free are not counted",
         fat16Sector({0xFFFF, 0xFFF8, 0xFFF7, 0x0000, 0x0005, 0xFFF9}), false, false, 2, 2},
        {"FAT16 first sector skips the two reserved entries",
         fat16Sector({0xFFF8, 0xFFFF, 0xFFFF, 0x0004}), false, true, 1, 1},
        {"FAT32 ends, with the upper bits not masked",
         fat32Sector({0x0FFFFFFF, 0x0FFFFFF8, 0xFFFFFFF8, 0xFFFFFFFF, 0x0FFFFFF7, 0x00000003}), true, false, 3, 2},
        {"FAT32 first sector skips the two reserved entries",
         fat32Sector({0x0FFFFFF8, 0x0FFFFFFF, 0x0FFFFFFF, 0x00000000}), true, true, 1, 0},
        {"FAT16 sector full of links", [] {
             std::array<uint8_t, 512> s{};
             s.fill(0x01);
             return s;
         }(), false, false, 0, 256},
    };
    for (const Case& c : cases) {
        FatStatistics stats;
        countFatSector(c.sector, c.fourByte, c.first, stats);
        EXPECT_EQ(stats.fatChainEnds, c.ends) << c.name;
        EXPECT_EQ(stats.fatLinks, c.links) << c.name;
    }
}

TEST(CountFatEntries, CountsEveryEntryOfOneCopyIncludingThoseBeyondTheLastCluster) {
    SummaryHarness h;
    // A FAT16 of two sectors at sector 1; the second copy differs and must not
    // be counted as well.
    h.disk.image.assign(6 * 512, 0);
    auto first = fat16Sector({0xFFF8, 0xFFFF, 3, 0xFFFF, 0xFFF7});
    auto second = fat16Sector({0xFFFF, 7, 0xFFF8});
    std::copy(first.begin(), first.end(), h.disk.image.begin() + 512);
    std::copy(second.begin(), second.end(), h.disk.image.begin() + 1024);
    std::copy(first.begin(), first.end(), h.disk.image.begin() + 1536);
    std::copy(second.begin(), second.end(), h.disk.image.begin() + 2048);
    PartitionLayout& layout = h.ctx.layout;
    layout.computed.partitionStart = 0;
    layout.computed.reservedSectors = 1;
    layout.computed.fatStart = 1;
    layout.computed.fatSizeSectors = 2;
    layout.args.fatSizeArg = 2;
    layout.options.fatCopy = FatCopy::first;
    layout.computed.lastCluster = 3;
    h.ctx.disk = DiskInfo{FIRST_BIOS_DISK, 1, 1, 6, 6};

    FatStatistics stats = countFatEntries(h.ctx.partition);
    EXPECT_EQ(stats.fatChainEnds, 3);
    EXPECT_EQ(stats.fatLinks, 2);
}

TEST(CountFatEntries, AFatReachingPastTheDiskIsCountedUpToItsEnd) {
    SummaryHarness h;
    h.disk.image.assign(6 * 512, 0);
    auto sector = fat32Sector({0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF});
    std::copy(sector.begin(), sector.end(), h.disk.image.begin() + 4 * 512);
    PartitionLayout& layout = h.ctx.layout;
    layout.computed.reservedSectors = 1;
    layout.computed.fatStart = 1;
    layout.computed.fatSizeSectors = 200000000;
    layout.args.fatSizeArg = 200000000;
    layout.options.fatCopy = FatCopy::first;
    h.ctx.disk = DiskInfo{FIRST_BIOS_DISK, 1, 1, 6, 6};

    FatStatistics stats = countFatEntries(h.ctx.partition);
    EXPECT_EQ(stats.fatChainEnds, 3) << "the one sector with end marks, counted once";
    EXPECT_EQ(stats.fatLinks, 0);
    EXPECT_LT(h.ctx.badSectors.size(), 10u);
}

// ------------------------------------------------------------------ summary

TEST(PrintSummary, FullFormPrintsEveryCountInOrder) {
    SummaryHarness h;
    PartitionLayout& l = h.ctx.layout;
    l.counters.fullPathDirs = 12;
    l.counters.fullPathOkFiles = 345;
    l.counters.fullPathLostFiles = 6;
    l.counters.lostDirs = 7;
    l.counters.lostDirOkFiles = 8;
    l.counters.lostDirLostFiles = 9;
    l.counters.fullPathEntries = 360;
    l.counters.fullPathClusters = -1;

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
    const std::string screenEnd = "\n\nFinished.\nOutput logged to salv.txt\nSummary logged to sum.txt\n";
    ASSERT_GE(h.console.text.size(), screenEnd.size());
    EXPECT_EQ(h.console.text.substr(h.console.text.size() - screenEnd.size()), screenEnd);
}

TEST(PrintSummary, WithoutFatStatisticsLeavesOutTheFatLines) {
    SummaryHarness h;
    h.ctx.layout.counters.fullPathDirs = 1;
    h.ctx.layout.counters.fullPathClusters = 2;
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
        h.ctx.layout.counters.clusterAdjustedDirs = c.adjusted;
        h.ctx.layout.counters.partlyAdjustedDirs = 1;
        h.ctx.layout.options.adjustClustersOn = true;
        printSummary(h.ctx, SummaryForm::full, FatStatistics{});
        const std::string adjustLines =
            "\r\n" + line("Number of cluster adjusted directories:         ", "       3") +
            line("Number of partly adjusted directories:          ", "       1");
        const std::string tail = adjustLines + "\r\nFinished.\r\n";
        bool endsWithAdjust = h.log.size() >= tail.size() && h.log.substr(h.log.size() - tail.size()) == tail;
        EXPECT_EQ(endsWithAdjust, c.shown) << c.name;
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
        h.ctx.layout.counters.damagedAreaFiles = 4;
        h.ctx.layout.options.fdiskDamage = c.fdiskDamage;
        h.ctx.layout.counters.fdiskDamagedFiles = 5;
        if (c.badSector) h.ctx.badSectors.push_back(77);
        EXPECT_EQ(printSummary(h.ctx, SummaryForm::damageOnly, FatStatistics{9, 9}), 0) << c.name;
        EXPECT_EQ(h.log, c.log) << c.name;
        EXPECT_EQ(h.summary, c.summary) << c.name;
    }
}

TEST(PrintSummary, CountTooWideForItsFieldShowsDashes) {
    SummaryHarness h;
    h.ctx.layout.counters.fullPathDirs = 100000000;
    h.ctx.layout.counters.fullPathOkFiles = 99999999;
    printSummary(h.ctx, SummaryForm::withoutFatStatistics, FatStatistics{});
    EXPECT_NE(h.summary.find(line("No of directories with full path                ", "     ---")), std::string::npos);
    EXPECT_NE(h.summary.find(line("No of maybe OK files in these directories       ", "99999999")), std::string::npos);
}

}  // namespace
}  // namespace salvor
