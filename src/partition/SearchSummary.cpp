#include "partition/SearchSummary.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "app/LogFiles.h"
#include "app/RunContext.h"
#include "base/ByteOrder.h"
#include "base/NumberText.h"
#include "partition/FatAccess.h"
#include "base/Text.h"

namespace salvor {

namespace {

constexpr int COUNT_WIDTH = 8;

enum class FatEntryKind { free, endOfChain, bad, link };

// The statistics' own reading of an entry: the upper bits of a FAT32 entry
// are not masked, so FFFFFFFFh counts as a link.
FatEntryKind classifyFat16Entry(uint16_t entry) {
    if (entry == 0) return FatEntryKind::free;
    if (entry == 0xFFFF || entry == 0xFFF8) return FatEntryKind::endOfChain;
    if (entry == 0xFFF7) return FatEntryKind::bad;
    return FatEntryKind::link;
}

FatEntryKind classifyFat32Entry(uint32_t entry) {
    if (entry == 0) return FatEntryKind::free;
    if (entry == 0x0FFFFFFF || entry == 0x0FFFFFF8 || entry == 0xFFFFFFF8) return FatEntryKind::endOfChain;
    if (entry == 0x0FFFFFF7) return FatEntryKind::bad;
    return FatEntryKind::link;
}

void printCount(RunContext& ctx, std::string_view label, int32_t count) {
    std::string line(label);
    line += formatNumberRight(count, COUNT_WIDTH);
    line += CRLF;
    ctx.out.printToAll(line);
}

void printEmptyLine(RunContext& ctx) { ctx.out.printToAll(CRLF); }

void printFoundCounts(RunContext& ctx, bool withFat, const FatStatistics& statistics) {
    const PartitionLayout& layout = ctx.layout;
    printEmptyLine(ctx);
    printCount(ctx, "No of directories with full path                ", layout.fullPathDirs);
    printCount(ctx, "No of maybe OK files in these directories       ", layout.fullPathOkFiles);
    printCount(ctx, "No of lost files in these directories           ", layout.fullPathLostFiles);
    printEmptyLine(ctx);
    printCount(ctx, "No of obsolete or lost directories:             ", layout.lostDirs);
    printCount(ctx, "No of maybe OK files in these directories:      ", layout.lostDirOkFiles);
    printCount(ctx, "No of lost files in these directories:          ", layout.lostDirLostFiles);
    if (withFat) {
        printEmptyLine(ctx);
        printCount(ctx, "No of files/directories according to FAT:       ", statistics.fatChainEnds);
        printCount(ctx, "No of entries in directories with full path:    ", layout.fullPathEntries);
    }
    printEmptyLine(ctx);
    if (withFat) {
        printCount(ctx, "Used clusters according to FAT:                 ",
                   statistics.fatChainEnds + statistics.fatLinks);
    }
    printCount(ctx, "Used clusters in entries with full path:        ", layout.fullPathClusters);
    if (layout.clusterAdjustedDirs != 0) {
        printEmptyLine(ctx);
        printCount(ctx, "Number of cluster adjusted directories:         ", layout.clusterAdjustedDirs);
        printCount(ctx, "Number of partly adjusted directories:          ", layout.partlyAdjustedDirs);
    }
}

void printDamageBlock(RunContext& ctx) {
    const PartitionLayout& layout = ctx.layout;
    if (layout.damageFirstSector != 0 || layout.fdiskDamage) printEmptyLine(ctx);
    if (layout.damageFirstSector != 0) {
        printCount(ctx, "Number of files in assumed damaged area:        ", layout.damagedAreaFiles);
    }
    if (layout.fdiskDamage) {
        printCount(ctx, "Number of files damaged by fdisk:               ", layout.fdiskDamagedFiles);
    }
    if (!ctx.badSectors.empty()) {
        constexpr std::string_view UNREADABLE = "There were sectors, which could not be read.";
        printEmptyLine(ctx);
        // The screen and the log leave the line open; the CR LF before
        // "Finished." ends it there.
        ctx.out.printAndLog(UNREADABLE);
        ctx.out.writeSummaryOnly(std::string(UNREADABLE) + std::string(CRLF));
    }
}

// Sectors past the end of the disk can never be read, so a FAT that reaches
// past it is counted only up to there: a FAT size typed wrong by orders of
// magnitude would otherwise cost a failed read, and an entry in the list of
// unreadable sectors, for each of a billion sectors. The image file, the
// extended-memory copy and the range shift can still deliver such sectors.
int32_t countableFatSectors(const RunContext& ctx) {
    const PartitionLayout& layout = ctx.layout;
    if (layout.xmsLoaded || layout.fatFile > 0 || layout.adjustOn) return layout.fatSizeSectors;
    const int64_t geometryEnd = int64_t(ctx.disk.cylinders) * ctx.disk.heads * ctx.disk.sectorsPerTrack;
    const int64_t diskEnd = std::max<int64_t>(ctx.disk.totalSectors, geometryEnd);
    return int32_t(std::clamp<int64_t>(diskEnd - layout.fatStart, 0, layout.fatSizeSectors));
}

}  // namespace

void countFatSector(std::span<const uint8_t, 512> sector, bool fourByteEntries, bool firstSector,
                    FatStatistics& statistics) {
    const int width = fourByteEntries ? 4 : 2;
    for (int at = firstSector ? 2 * width : 0; at < 512; at += width) {
        FatEntryKind kind = fourByteEntries ? classifyFat32Entry(readLe32(sector.data(), at))
                                            : classifyFat16Entry(readLe16(sector.data(), at));
        if (kind == FatEntryKind::endOfChain) ++statistics.fatChainEnds;
        if (kind == FatEntryKind::link) ++statistics.fatLinks;
    }
}

FatStatistics countFatEntries(RunContext& ctx) {
    FatStatistics statistics;
    const bool fourByteEntries = fatHas32BitEntries(ctx.layout);
    // One buffer for the whole pass: a failed read is counted as it left it.
    std::array<uint8_t, 512> buffer{};
    const int32_t sectors = countableFatSectors(ctx);
    for (int32_t index = 0; index < sectors; ++index) {
        readFatSector(ctx, buffer, ctx.layout.fatStart + index);
        countFatSector(buffer, fourByteEntries, index == 0, statistics);
    }
    return statistics;
}

int printSummary(RunContext& ctx, SummaryForm form, const FatStatistics& statistics) {
    if (form != SummaryForm::damageOnly) printFoundCounts(ctx, form == SummaryForm::full, statistics);
    printDamageBlock(ctx);
    ctx.out.printAndLog(CRLF);
    ctx.out.printAndLog("Finished.\r\n");
    return finishRun(ctx, EXIT_NORMAL);
}

}  // namespace salvor
