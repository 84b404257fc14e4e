#include "app/SearchRun.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/CaughtStops.h"
#include "app/CopyRun.h"
#include "app/CopyRunEnd.h"
#include "app/CopyTally.h"
#include "app/Hints.h"
#include "app/LogFiles.h"
#include "app/NeededMap.h"
#include "app/RunContext.h"
#include "app/SearchLogHeader.h"
#include "app/SearchSummary.h"
#include "app/SearchTwin.h"
#include "base/Text.h"
#include "copy/FileCopy.h"
#include "partition/FatAccess.h"
#include "partition/PartitionLayout.h"
#include "scan/Chains.h"
#include "scan/ClusterScan.h"
#include "scan/NeededSectors.h"

namespace salvor {

namespace {

constexpr int32_t FAT16_ROOT_CLUSTER = 1;
constexpr int32_t FIRST_DATA_CLUSTER = 2;
constexpr int32_t ROOT_CHAIN_LIMIT = 10000;

struct ClusterRange {
    int32_t first;
    int32_t last;
};

ClusterRange scanRange(const PartitionLayout& layout, std::optional<int32_t> copyFilesDirectory) {
    if (copyFilesDirectory) return {*copyFilesDirectory, *copyFilesDirectory};
    int32_t first = layout.computed.fat32() ? FIRST_DATA_CLUSTER : FAT16_ROOT_CLUSTER;
    return {first, layout.computed.lastCluster};
}

// A FAT32 root is never reached by the climb of a path, so its chain is
// counted here as the first entry with full path; -1 is kept as it comes.
void countRootChain(RunContext& ctx) {
    const PartitionLayout& layout = ctx.layout;
    RunCounters& counters = ctx.counters;
    if (!layout.computed.fourByteFatEntries() || layout.options.noFat()) return;
    counters.fullPathClusters = chainLength(ctx.engine, layout.args.root, ROOT_CHAIN_LIMIT).length;
    if (counters.fullPathClusters > 0) counters.fullPathEntries = 1;
}

// A quick search ends without statistics, summary or log file report; a
// COPYFILES one with what it copied.
int endQuickSearch(RunContext& ctx) {
    closeAtRunEnd(ctx);
    ctx.out.flushAll();
    if (ctx.out.writeFailed()) return finishRun(ctx, EXIT_ERROR);
    return EXIT_NORMAL;
}

/// The twin, while the scan reports to it: its header record first, and the
/// engine's pointer to it gone with it.
class TwinDuringSearch {
public:
    explicit TwinDuringSearch(RunContext& ctx) : ctx_(ctx), twin_(ctx.out, ctx.codePages) {
        if (!ctx.out.hasTwin()) return;
        // The facts only view the version: it must outlive them.
        const std::string version = versionOf(ctx.options.banner);
        const TwinHeaderFacts facts{fatCopyRead(ctx.layout.options, ctx.fat), ctx.options.listing,
                                    ctx.options.copyFilesDirectory, ctx.options.codePage, version};
        ctx.out.writeTwin(twinHeaderRecord(ctx.layout, facts));
        ctx.engine.records = &twin_;
    }
    ~TwinDuringSearch() { ctx_.engine.records = nullptr; }
    TwinDuringSearch(const TwinDuringSearch&) = delete;
    TwinDuringSearch& operator=(const TwinDuringSearch&) = delete;

    /// The directories entries name that could not be read, after every section.
    void unreadable(const std::vector<UnreadableDirectory>& directories) {
        if (!ctx_.out.hasTwin() || directories.empty()) return;
        twin_.finish();
        for (const UnreadableDirectory& directory : directories) {
            ctx_.out.writeTwin(twinUnreadableRecord(directory, ctx_.codePages));
        }
    }

    void summary(SummaryForm form, const FatStatistics& statistics) {
        if (!ctx_.out.hasTwin()) return;
        twin_.finish();
        ctx_.out.writeTwin(twinSummaryRecord(ctx_.layout, ctx_.counters, {form, statistics, !ctx_.badSectors.empty()}));
    }

private:
    /// "5.5" of "Salvor, version 5.5. ".
    static std::string versionOf(std::string_view banner) {
        constexpr std::string_view LABEL = "Salvor, version ";
        std::string_view version = banner.substr(std::min(banner.size(), LABEL.size()));
        version = version.substr(0, version.find(' '));
        if (!version.empty() && version.back() == '.') version.remove_suffix(1);
        return std::string(version);
    }

    RunContext& ctx_;
    SearchTwin twin_;
};

/// The screen's word on the directories that entries name but whose first
/// cluster cannot be read: the search log has no section for them.
std::string unreadableBlock(const std::vector<UnreadableDirectory>& directories) {
    if (directories.empty()) return {};
    std::string block = std::string(CRLF) + "Directories named by an entry but not listed:" + CRLF;
    for (const UnreadableDirectory& directory : directories) {
        const std::string& path = directory.path.longLine.empty() ? directory.path.shortLine : directory.path.longLine;
        block += path + " (cluster " + std::to_string(directory.named.cluster) + "): ";
        block += directory.notRescued ? "its first cluster is not rescued in the mapfile."
                                      : "its first cluster cannot be read.";
        block += CRLF;
    }
    return block;
}

/// COPYFILES: the one directory listed with its files copied. One that is
/// not found there is needed whole, as far as the mapfile lacks it.
bool copyFilesDirectory(RunContext& ctx, DirectoryCopy& copier, int32_t cluster) {
    const SectionListing listing = listSection(ctx.engine, cluster, copier);
    if (listing == SectionListing::noDirectory) noteDirectoryNeeds(ctx.engine, cluster);
    return listing != SectionListing::runEnds;
}

/// The COPYFILES form copies the files of the one directory it lists into
/// the current directory, held here, with the tally, the end that tells it
/// and the copier.
struct CopyFilesParts {
    std::unique_ptr<DirectoryHandle> here;
    std::optional<TallyHearsRecords> hears;
    std::optional<CopyRunEnd> end;
    std::optional<DirectoryCopy> copier;
};

/// False, after its message, when the current directory cannot be held.
bool prepareCopyFiles(RunContext& ctx, CopyTally& tally, CopyFilesParts& parts) {
    parts.here = ctx.fileService.openCurrentDirectory();
    if (!parts.here) {
        ctx.out.printAndLog(std::string("Error reading current directory.") + CRLF);
        return false;
    }
    tally.intoDirectory({}, ctx.host.files.currentDirectory().value_or("."));
    removeUnfinishedCopies(ctx, *parts.here, "", LeftoverReport::screenOnly);
    parts.hears.emplace(ctx.engine, tally);
    parts.end.emplace(ctx, tally, nullptr);
    parts.copier.emplace(ctx.engine, ctx.fileService, *parts.here, ctx.options.longNames, &tally);
    return true;
}

SummaryForm summaryForm(const RunContext& ctx) {
    if (ctx.options.copyFilesDirectory) return SummaryForm::damageOnly;
    if (ctx.layout.options.noFat()) return SummaryForm::withoutFatStatistics;
    return SummaryForm::full;
}

}  // namespace

int layOutAndRun(RunContext& ctx) {
    computeLayoutBase(ctx.layout, ctx.disk.geometry());
    // The range shift is not in force yet while the FAT is copied.
    if (ctx.layout.options.useXms) loadFatIntoXms(ctx.partition);
    computeRangeShift(ctx.layout, ctx.disk.geometry());
    openSummaryFile(ctx);
    writeSearchLogHeader(ctx);
    computeDamageAreas(ctx.layout, ctx.disk.geometry());
    writeDamageLines(ctx);
    writeColumnHeads(ctx);
    if (ctx.options.copyFamily) return runCopy(ctx);
    return runSearch(ctx);
}

int runSearch(RunContext& ctx) {
    // A stopped search ends as a failed one: its logs up to the point
    // reached, no summary, status 1.
    const CaughtStops caught(ctx.host.stops);
    const ClusterRange range = scanRange(ctx.layout, ctx.options.copyFilesDirectory);
    TwinDuringSearch twin(ctx);
    CopyTally tally(ctx);
    CopyFilesParts parts;
    if (ctx.options.copyFilesDirectory && !prepareCopyFiles(ctx, tally, parts)) return finishRun(ctx, EXIT_ERROR);
    std::optional<DirectoryCopy>& copier = parts.copier;
    std::unique_ptr<DirectoryHandle>& here = parts.here;
    EntryObserver* copy = copier ? &*copier : nullptr;
    if (ctx.layout.options.qad) {
        if (!listDirectories(ctx.engine, range.first, range.last, copy)) return finishRun(ctx, EXIT_ERROR);
        return endQuickSearch(ctx);
    }
    ctx.counters.reset();
    countRootChain(ctx);
    std::vector<UnreadableDirectory> unreadable;
    NeededDuringCopy needed(ctx.engine, copy && ctx.badSectors.usesMapfile());
    // One directory of COPYFILES names none that is looked for.
    const bool scanned = copier ? copyFilesDirectory(ctx, *copier, range.first)
                                : searchDirectories(ctx.engine, range.first, range.last, unreadable);
    if (!scanned) return finishRun(ctx, EXIT_ERROR);
    if (needed.sectors && !finishNeededMap(ctx, *here, *needed.sectors)) return finishRun(ctx, EXIT_ERROR);
    if (copier) tally.directoryRestored();
    twin.unreadable(unreadable);

    const SummaryForm form = summaryForm(ctx);
    FatStatistics statistics;
    if (form == SummaryForm::full) statistics = countFatEntries(ctx.partition, ctx.fatCache.goodSectors);
    if (ctx.host.stops.stopRequested()) return finishRun(ctx, EXIT_ERROR);
    twin.summary(form, statistics);
    // A directory named but unreadable says the numbers found the file system.
    if (form != SummaryForm::damageOnly && unreadable.empty()) hintNothingFound(ctx);
    return printSummary(ctx, form, statistics, unreadableBlock(unreadable));
}

}  // namespace salvor
