/*
 * Takes a run from the typed numbers to its exit status. The preparation computes the layout in
 * stages, with the header, damage lines and column heads written in between, then hands over to
 * the search. That lists the directories of a cluster range and, unless the search is a quick one,
 * ends with counts and a summary. All stages share the layout in the run context.
 */
#include "partition/SearchRun.h"

#include "app/LogFiles.h"
#include "app/RunContext.h"
#include "app/SearchLogHeader.h"
#include "engine/Chains.h"
#include "engine/ClusterScan.h"
#include "partition/FatAccess.h"
#include "partition/PartitionLayout.h"
#include "partition/SearchSummary.h"

namespace salvor {

namespace {

constexpr int32_t FAT16_ROOT_CLUSTER = 1;
constexpr int32_t FIRST_DATA_CLUSTER = 2;
constexpr int32_t ROOT_CHAIN_LIMIT = 10000;

struct ClusterRange {
    int32_t first;
    int32_t last;
};

// Both ends are included. With a last cluster of 5000, FAT16 gives 1 to 5000, as cluster 1 stands
// for its root area, and FAT32 gives 2 to 5000.
ClusterRange scanRange(const PartitionLayout& layout) {
    if (layout.copyFiles) return {layout.copyFilesCluster, layout.copyFilesCluster};
    int32_t first = layout.rootEntries == 0 ? FIRST_DATA_CLUSTER : FAT16_ROOT_CLUSTER;
    return {first, layout.lastCluster};
}

// Leaves fullPathEntries and fullPathClusters alone: countRootChain has just set them, and
// clearing them here would lose the root's share.
void clearEngineCounters(PartitionLayout& layout) {
    layout.fdiskDamagedFiles = 0;
    layout.fullPathDirs = 0;
    layout.lostDirs = 0;
    layout.damagedAreaFiles = 0;
    layout.fullPathOkFiles = 0;
    layout.fullPathLostFiles = 0;
    layout.lostDirOkFiles = 0;
    layout.lostDirLostFiles = 0;
    layout.clusterAdjustedDirs = 0;
    layout.partlyAdjustedDirs = 0;
}

// A FAT32 root is never reached by the climb of a path, so its chain is
// counted here as the first entry with full path; -1 is kept as it comes.
void countRootChain(RunContext& ctx) {
    PartitionLayout& layout = ctx.layout;
    layout.fullPathEntries = 0;
    layout.fullPathClusters = 0;
    if (!fatHas32BitEntries(layout) || layout.noFat) return;
    layout.fullPathClusters = chainLength(ctx, layout.root, ROOT_CHAIN_LIMIT).length;
    // A root chain of 3 clusters gives 3 clusters and 1 entry; a length of 0 or -1 gives no entry.
    if (layout.fullPathClusters > 0) layout.fullPathEntries = 1;
}

// A quick search ends without statistics, summary or log file report.
int endQuickSearch(RunContext& ctx) {
    // Flushed first, so that an error in writing the last lines still shows in the test below.
    ctx.out.flushAll();
    if (ctx.out.writeFailed()) return finishRun(ctx, EXIT_ERROR);
    return EXIT_NORMAL;
}

SummaryForm summaryForm(const PartitionLayout& layout) {
    if (layout.copyFiles) return SummaryForm::damageOnly;
    if (layout.noFat) return SummaryForm::withoutFatStatistics;
    return SummaryForm::full;
}

}  // namespace

int runPreparation(RunContext& ctx) {
    computeLayoutBase(ctx.layout, ctx.geometry);
    if (ctx.layout.useXms) loadFatIntoXms(ctx);
    computeRangeShift(ctx.layout, ctx.geometry);
    openSummaryFile(ctx);
    writeSearchLogHeader(ctx);
    // Runs after the header is written and before the damage lines, which print its results.
    computeDamageAreas(ctx.layout, ctx.geometry);
    writeDamageLines(ctx);
    writeColumnHeads(ctx);
    if (ctx.options.copyFamily || ctx.layout.copyFiles) {
        ctx.out.printAndLog("Copying files is not built yet.\r\n");
        return finishRun(ctx, EXIT_ERROR);
    }
    return runSearch(ctx);
}

int runSearch(RunContext& ctx) {
    PartitionLayout& layout = ctx.layout;
    const ClusterRange range = scanRange(layout);
    if (layout.qad) {
        if (!listDirectories(ctx, range.first, range.last)) return finishRun(ctx, EXIT_ERROR);
        return endQuickSearch(ctx);
    }
    countRootChain(ctx);
    clearEngineCounters(layout);
    if (!listDirectories(ctx, range.first, range.last)) return finishRun(ctx, EXIT_ERROR);

    const SummaryForm form = summaryForm(layout);
    FatStatistics statistics;
    // Walks the FAT, so it is done only for the form that prints the result; the other forms pass
    // zero counts that printSummary ignores.
    if (form == SummaryForm::full) statistics = countFatEntries(ctx);
    return printSummary(ctx, form, statistics);
}

}  // namespace salvor
