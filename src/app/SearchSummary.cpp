/*
 * Prints the closing counts of a search through ctx.out and then ends the run. printSummary picks
 * the blocks by form: the found counts unless the search was damage only, the FAT figures inside
 * them for the full form, and the damage block in each form. The counts must be complete before
 * the call, since they are read from ctx.counters and the given statistics as they stand.
 * finishRun comes last and supplies the exit status.
 */
#include "app/SearchSummary.h"

#include <string>
#include <string_view>

#include "app/LogFiles.h"
#include "app/RunContext.h"
#include "base/NumberText.h"
#include "base/Text.h"

namespace salvor {

namespace {

constexpr int COUNT_WIDTH = 8;

void printCount(RunContext& ctx, std::string_view label, int32_t count) {
    std::string line(label);
    // A count of 42 takes eight columns, six blanks and the digits, so the numbers line up below
    // each other as long as the labels are equally long.
    line += formatNumberRight(count, COUNT_WIDTH);
    line += CRLF;
    ctx.out.printToAll(line);
}

void printEmptyLine(RunContext& ctx) { ctx.out.printToAll(CRLF); }

void printFoundCounts(RunContext& ctx, bool withFat, const FatStatistics& statistics) {
    const RunCounters& counters = ctx.counters;
    printEmptyLine(ctx);
    printCount(ctx, "No of directories with full path                ", counters.fullPathDirs);
    printCount(ctx, "No of maybe OK files in these directories       ", counters.fullPathOkFiles);
    printCount(ctx, "No of lost files in these directories           ", counters.fullPathLostFiles);
    printEmptyLine(ctx);
    printCount(ctx, "No of obsolete or lost directories:             ", counters.lostDirs);
    printCount(ctx, "No of maybe OK files in these directories:      ", counters.lostDirOkFiles);
    printCount(ctx, "No of lost files in these directories:          ", counters.lostDirLostFiles);
    if (withFat) {
        printEmptyLine(ctx);
        printCount(ctx, "No of files/directories according to FAT:       ", statistics.fatChainEnds);
        printCount(ctx, "No of entries in directories with full path:    ", counters.fullPathEntries);
    }
    printEmptyLine(ctx);
    if (withFat) {
        // The used clusters are the sum of two counts: 10 chain ends and 90 links print as 100.
        printCount(ctx, "Used clusters according to FAT:                 ",
                   statistics.fatChainEnds + statistics.fatLinks);
    }
    printCount(ctx, "Used clusters in entries with full path:        ", counters.fullPathClusters);
    if (counters.clusterAdjustedDirs != 0) {
        printEmptyLine(ctx);
        printCount(ctx, "Number of cluster adjusted directories:         ", counters.clusterAdjustedDirs);
        printCount(ctx, "Number of partly adjusted directories:          ", counters.partlyAdjustedDirs);
    }
}

void printDamageBlock(RunContext& ctx) {
    const bool assumedDamage = ctx.layout.computed.damageFirstSector != 0;
    const bool fdiskDamage = ctx.layout.options.fdiskDamage;
    const RunCounters& counters = ctx.counters;
    // One blank line goes before the two counts, whichever of them is printed; with neither, no
    // stray blank line appears.
    if (assumedDamage || fdiskDamage) printEmptyLine(ctx);
    if (assumedDamage) {
        printCount(ctx, "Number of files in assumed damaged area:        ", counters.damagedAreaFiles);
    }
    if (fdiskDamage) {
        printCount(ctx, "Number of files damaged by fdisk:               ", counters.fdiskDamagedFiles);
    }
    if (!ctx.badSectors.empty()) {
        constexpr std::string_view UNREADABLE = "There were sectors, which could not be read.";
        printEmptyLine(ctx);
        // The screen and the log leave the line open; the CR LF before
        // "Finished." ends it there.
        ctx.out.printAndLog(UNREADABLE);
        // This copy brings its own line end, because the closing CR LF goes out through
        // printAndLog and not through this call.
        ctx.out.writeSummaryOnly(std::string(UNREADABLE) + std::string(CRLF));
    }
}

}  // namespace

int printSummary(RunContext& ctx, SummaryForm form, const FatStatistics& statistics, std::string_view screenBlock) {
    if (form != SummaryForm::damageOnly) printFoundCounts(ctx, form == SummaryForm::full, statistics);
    printDamageBlock(ctx);
    ctx.out.printAndLog(CRLF);
    ctx.out.printAndLog("Finished.\r\n");
    if (!screenBlock.empty()) ctx.out.printScreen(screenBlock);
    return finishRun(ctx, EXIT_NORMAL);
}

}  // namespace salvor
