#include "scan/ClusterScan.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/NumberText.h"
#include "base/Text.h"
#include "base/ZeroBytes.h"
#include "fat/DirEntry.h"
#include "fat/DirectoryPlausibility.h"
#include "scan/Chains.h"
#include "scan/DirectorySections.h"
#include "scan/EngineContext.h"
#include "scan/HeadRun.h"
#include "scan/NeededSectors.h"
#include "scan/PathResolution.h"

namespace salvor {

namespace {

constexpr int32_t PROGRESS_INTERVAL = 10000;
constexpr int32_t MAX_ERROR_ENTRIES = 10;


// Moves only 0 → 1 at the first section, then 1 → 2 → 3 at progress points
// and back to 1 at every section.
enum class HeaderState { nothingYet, sectionWritten, progressSkipped, blankWritten };

class Scan {
public:
    Scan(EngineContext& ctx, EntryObserver* copier, std::vector<UnreadableDirectory>* unreadable = nullptr)
        : records_(ctx.records),
          copier_(copier),
          unreadable_(unreadable),
          ctx_(ctx),
          layout_(ctx.layout.computed),
          options_(ctx.layout.options),
          counters_(ctx.counters),
          rootCluster_(ctx.layout.rootCluster()),
          chunkBytes_(chunkSize(ctx.layout.computed)),
          bound_(plausibilityBound(ctx.layout)),
          head_(ctx.partition.reader.directSectorBuffer()),
          heads_(ctx) {}

    bool run(int32_t first, int32_t last);
    /// One directory through the entry that names it: no dot test, the path
    /// through that entry. False when the run must end.
    bool listNamed(const NamedDirectory& named);
    int64_t sectionsListed() const { return sectionsListed_; }

private:
    bool scanRange(int32_t first, int32_t last);
    /// After the scan: the directories named by entries that no section holds.
    bool listNamedDirectories();
    bool offerNamed(const NamedDirectory& named);
    void reportUnreadable(const NamedDirectory& named);
    bool held(int32_t cluster) const;
    /// The cluster whose ".." would name the parent: 0 for the root.
    int32_t dotDotOf(int32_t parent) const { return parent == rootCluster_ ? 0 : parent; }
    bool scanCluster(int32_t c);
    /// A section's counts, its entries and its end, once its header and paths
    /// are written. False when the run must end.
    bool listSectionBody(int32_t c, bool adjusted, bool fullPath);
    bool findsDirectoryAt(int32_t c, bool& adjusted);
    /// False when copy mode must end the run.
    bool listDirectory(int32_t first);
    /// False when the directory ends inside this cluster. continuation: not
    /// the first cluster of the listing.
    bool listCluster(int32_t directoryBytes, bool continuation);
    void endMessage(const char* text, bool obsolete);
    bool progress(int32_t c, int32_t last);
    void reportSection(int32_t c, bool root, bool fullPath, const ResolvedPath* paths,
                       const NamedDirectory* named = nullptr);

    SearchRecords* records_ = nullptr;
    EntryObserver* copier_ = nullptr;  // copy mode
    // The search: the directories that entries name are listed after the scan.
    std::vector<UnreadableDirectory>* unreadable_ = nullptr;
    std::vector<NamedDirectory> named_;  // noted while listing, not yet offered
    std::vector<int32_t> scanned_;       // the scan's sections, ascending
    std::unordered_set<int32_t> offered_;
    int64_t sectionsListed_ = 0;
    std::string_view endText_;  // the section's end message, for the records

    EngineContext& ctx_;
    const ComputedLayout& layout_;
    const SearchOptions& options_;
    RunCounters& counters_;
    int32_t rootCluster_;
    int32_t chunkBytes_;
    int32_t bound_;
    HeaderState headerState_ = HeaderState::nothingYet;
    PathCache pathCache_;
    ResolvedPath paths_;  // of the section being listed, when records are kept
    DirectoryState dir_;
    // The first sector of the cluster being scanned, read in place where the disk path allows.
    std::span<uint8_t, SECTOR_SIZE> head_;
    // The heads of a run of clusters where they lie; settled before any other read.
    HeadRun heads_;
    int32_t scanLast_ = 0;  // the last cluster of the scan's range
    std::vector<uint8_t> chunk_;
};

bool Scan::run(int32_t first, int32_t last) {
    // Validation admits clusters of 512 bytes and up; anything less has no slots to read.
    if (chunkBytes_ < SECTOR_SIZE) return true;
    // A head that begins like a directory's is listed next: the host may read
    // its cluster along with it. A hint, never a change of what a read gives.
    DiskReader& reader = ctx_.partition.reader;
    reader.noteHeadFollowUp(startsWithDotEntries);
    scanLast_ = last;
    bool finished = scanRange(first, last);
    heads_.settle();
    reader.noteHeadFollowUp(nullptr);
    if (finished && unreadable_) finished = listNamedDirectories();
    return finished;
}

bool Scan::scanRange(int32_t first, int32_t last) {
    for (int64_t c = first; c <= last; ++c) {
        if (stopRequested(ctx_)) return false;
        if (!scanCluster(int32_t(c))) return false;
        if (c % PROGRESS_INTERVAL == 0 && !progress(int32_t(c), last)) return false;
    }
    return true;
}

bool Scan::scanCluster(int32_t c) {
    bool adjusted = false;
    bool fullPath = true;
    if (c == rootCluster_) {
        heads_.settle();
        adjusted = options_.adjustClustersOn;
        writeRootSectionHeader(ctx_.out, c);
        headerState_ = HeaderState::sectionWritten;
    } else {
        if (!findsDirectoryAt(c, adjusted)) return true;
        heads_.settle();
        writeSectionHeader(ctx_.out, c);
        headerState_ = HeaderState::sectionWritten;
        if (!options_.qad) {
            const NeededSectors::Pause climbing(ctx_.needed);
            fullPath = resolvePath(ctx_, pathCache_, c, slotFirstCluster(head_.data() + SLOT_SIZE), adjusted,
                                   records_ ? &paths_ : nullptr);
        }
    }
    if (records_) reportSection(c, c == rootCluster_, fullPath, options_.qad && c != rootCluster_ ? nullptr : &paths_);
    if (adjusted) ++counters_.clusterAdjustedDirs;
    if (unreadable_) scanned_.push_back(c);
    return listSectionBody(c, adjusted, fullPath);
}

bool Scan::listSectionBody(int32_t c, bool adjusted, bool fullPath) {
    ++(fullPath ? counters_.fullPathDirs : counters_.lostDirs);
    ++sectionsListed_;
    dir_.start(c, rootCluster_, adjusted, fullPath);
    if (unreadable_) dir_.namedDirectories = &named_;
    if (copier_) {
        if (!copier_->beginDirectory()) return false;
        dir_.copier = copier_;
    }
    if (!listDirectory(c)) return false;
    return !ctx_.out.writeFailed();
}

bool Scan::listNamedDirectories() {
    while (!named_.empty()) {
        std::vector<NamedDirectory> round = std::move(named_);
        named_.clear();
        // In the order of their clusters; of two entries naming one, the first found.
        std::stable_sort(round.begin(), round.end(),
                         [](const NamedDirectory& a, const NamedDirectory& b) { return a.cluster < b.cluster; });
        for (const NamedDirectory& named : round) {
            if (stopRequested(ctx_)) return false;
            if (!held(named.cluster) && !offerNamed(named)) return false;
        }
    }
    return true;
}

bool Scan::held(int32_t cluster) const {
    return std::binary_search(scanned_.begin(), scanned_.end(), cluster) || offered_.count(cluster) > 0;
}

bool Scan::offerNamed(const NamedDirectory& named) {
    offered_.insert(named.cluster);
    const bool whole = readClusterChunk(ctx_, named.cluster, chunkBytes_, 1, chunk_);
    // Failed sectors arrive as zero bytes: a chunk of nothing but those tells nothing.
    if (!whole && allZero(chunk_.data(), chunk_.size())) {
        reportUnreadable(named);
        return true;
    }
    if (!looksLikeDirectory(chunk_, bound_)) return true;
    return listNamed(named);
}

void Scan::reportUnreadable(const NamedDirectory& named) {
    UnreadableDirectory directory;
    directory.named = named;
    directory.fullPath = climbPath(ctx_, pathCache_, named.cluster, dotDotOf(named.parentCluster), false,
                                   directory.path, records_ != nullptr);
    const int64_t first = layout_.clusterSector(named.cluster);
    for (int64_t s = first; s < first + chunkBytes_ / SECTOR_SIZE && s <= INT32_MAX; ++s) {
        if (ctx_.partition.unrescued(int32_t(s))) directory.notRescued = true;
    }
    unreadable_->push_back(std::move(directory));
}

bool Scan::listNamed(const NamedDirectory& named) {
    const int32_t c = named.cluster;
    offered_.insert(c);
    writeSectionHeader(ctx_.out, c);
    headerState_ = HeaderState::sectionWritten;
    bool fullPath = false;
    {
        const NeededSectors::Pause climbing(ctx_.needed);
        fullPath = climbPath(ctx_, pathCache_, c, dotDotOf(named.parentCluster), false, paths_, records_ != nullptr);
    }
    ctx_.out.printAndLog(paths_.shortLine + CRLF);
    ctx_.out.printAndLog(paths_.longLine + CRLF);
    // Its subdirectories climb through it, whatever its own ".." says.
    if (fullPath) pathCache_.know(c, paths_);
    if (records_) reportSection(c, false, fullPath, &paths_, &named);
    return listSectionBody(c, false, fullPath);
}

bool Scan::findsDirectoryAt(int32_t c, bool& adjusted) {
    if (options_.strict) {
        bool startsChain = true;
        // Only a cluster that begins a FAT chain can begin a directory.
        if (nextCluster(ctx_, c, startsChain) == CLUSTER_FREE || !startsChain) return false;
    }
    // Most heads are not a directory's: they are looked at where they lie, a
    // run of them at once where one block holds it. STRICT reads the FAT
    // between heads, so there each head is read on its own.
    const uint8_t* fromRun = options_.strict ? nullptr : heads_.head(c, scanLast_);
    const ConstSectorBuffer head = fromRun != nullptr ? ConstSectorBuffer(fromRun, SECTOR_SIZE)
                                                      : clusterHeadInPlace(ctx_, c, head_);
    if (!slotNameIs(head.data(), DOT_NAME)) return false;
    // The section's head outlives the reads that follow.
    if (head.data() != head_.data()) std::copy(head.begin(), head.end(), head_.begin());
    const uint8_t* dot = head_.data();
    int32_t dotCluster = slotFirstCluster(dot);
    adjusted = false;
    if (dotCluster != c) {
        adjusted = options_.adjustClustersOn && adjustCluster(ctx_.layout, dotCluster) == c;
        if (!adjusted && !options_.noStrict) return false;
    }
    return slotNameIs(head_.data() + SLOT_SIZE, DOT_DOT_NAME);
}

bool Scan::listDirectory(int32_t first) {
    bool fat16Root = first == 1 && layout_.rootEntries > 0;
    int32_t directoryBytes = fat16Root ? int32_t(layout_.rootEntries) * SLOT_SIZE : layout_.bytesPerCluster;
    int64_t slotsPerCluster = std::max(1, directoryBytes / SLOT_SIZE);
    int64_t slotsListed = 0;
    for (bool continuation = false; listCluster(directoryBytes, continuation); continuation = true) {
        slotsListed += slotsPerCluster;
        if (options_.qad) break;  // only the first cluster of each directory
        int32_t next = nextCluster(ctx_, dir_.currentCluster);
        if (next == FAT_SECTOR_UNREADABLE) {
            endMessage("Error reading directory FAT entry.", false);
            break;
        }
        if (next <= 0) {
            endMessage("Invalid next directory cluster.", true);
            break;
        }
        dir_.currentCluster = next;
        if (next == END_OF_CHAIN) break;
        if (dir_.errorEntries > MAX_ERROR_ENTRIES) {
            endMessage("Next directory cluster skipped.", true);
            break;
        }
        if (slotsListed + slotsPerCluster > MAX_DIRECTORY_SLOTS) {
            endMessage("Invalid next directory cluster.", true);
            break;
        }
    }
    if (dir_.fatal) return false;
    if (dir_.copier && !dir_.copier->endDirectory()) return false;
    if (dir_.mayBeObsolete) ctx_.out.printAndLog(std::string("May be obsolete directory.") + CRLF);
    if (records_) records_->onSectionEnd({endText_, dir_.mayBeObsolete});
    return true;
}

bool Scan::listCluster(int32_t directoryBytes, bool continuation) {
    bool firstOfDirectory = dir_.currentCluster == dir_.firstCluster;
    bool strict = options_.strict;
    dir_.errorEntries = 0;
    int32_t skipLimit = 0;
    for (int32_t o = 0; o < directoryBytes; o += SLOT_SIZE) {
        int32_t inChunk = o % chunkBytes_;
        if (inChunk == 0) {
            // Failed sectors arrive as zero bytes, which the tests below judge.
            readClusterChunk(ctx_, dir_.currentCluster, chunkBytes_, o / chunkBytes_ + 1, chunk_);
            // Without a FAT a directory runs on until the next one begins.
            if (!firstOfDirectory && options_.noFat() && slotNameIs(chunk_.data(), DOT_NAME)) return false;
            // A damaged FAT can lead a chain into the head of another directory,
            // or back to its own.
            if (o == 0 && continuation && isDirectoryHeadOf(chunk_.data(), dir_.currentCluster)) {
                endMessage("Invalid next directory cluster.", true);
                return false;
            }
            if (o == 0 && !strict && !looksLikeDirectory(chunk_, bound_)) {
                if (firstOfDirectory) {
                    endMessage("Does not seem to be a directory.", false);
                } else if (!options_.noFat()) {
                    endMessage("Next directory cluster not a directory.", true);
                }
                return false;
            }
        }
        // A sector never written (it looks like a directory) holds no entry:
        // its first slot ends a long name being gathered, the others change nothing.
        const bool zeroSector = o % SECTOR_SIZE == 0 && allZero(chunk_.data() + inChunk, SECTOR_SIZE);
        if (!strict && !zeroSector) {
            if (o % SECTOR_SIZE == 0) {
                std::span<const uint8_t> sector(chunk_.data() + inChunk, SECTOR_SIZE);
                if (!looksLikeDirectory(sector, bound_)) skipLimit = o + SECTOR_SIZE;
            } else if (o < skipLimit) {
                continue;
            }
        }
        listEntry(ctx_, std::span<const uint8_t, SLOT_SIZE>(chunk_.data() + inChunk, SLOT_SIZE), dir_);
        if (dir_.fatal) return false;
        if (zeroSector) o += SECTOR_SIZE - SLOT_SIZE;
    }
    return true;
}

void Scan::endMessage(const char* text, bool obsolete) {
    ctx_.out.printAndLog(std::string(text) + CRLF);
    endText_ = text;
    if (obsolete) dir_.mayBeObsolete = true;
}

bool Scan::progress(int32_t c, int32_t last) {
    if (headerState_ == HeaderState::sectionWritten) {
        headerState_ = HeaderState::progressSkipped;
    } else {
        if (headerState_ == HeaderState::progressSkipped) {
            ctx_.out.printAndLog("\r\n");
            headerState_ = HeaderState::blankWritten;
        }
        ctx_.out.printScreen("Progress: " + formatNumberMessage(c) + " of" + formatNumberMessage(last) +
                             " clusters searched.\r\n");
    }
    // What was found so far survives a machine that hangs on a bad disk.
    ctx_.out.flushOutputLog();
    return !ctx_.out.writeFailed();
}

void Scan::reportSection(int32_t c, bool root, bool fullPath, const ResolvedPath* paths,
                         const NamedDirectory* named) {
    endText_ = {};
    if (root) paths_ = {"\\", "\\", "\\"};
    SectionRecord record;
    record.cluster = c;
    record.root = root;
    record.fullPath = fullPath;
    record.pathsWritten = paths != nullptr;
    record.throughEntry = named != nullptr;
    record.parentCluster = named != nullptr ? named->parentCluster : 0;
    if (paths) {
        record.shortPath = paths->shortLine;
        record.exactLongPath = paths->exactLongPath;
    }
    records_->onSection(record);
}

}  // namespace

int32_t plausibilityBound(const PartitionLayout& layout) {
    const int32_t lastCluster = layout.computed.lastCluster;
    if (layout.args.adjustClusters >= 0) return lastCluster;
    int64_t widened = (-int64_t(layout.args.adjustClusters)) % 10 * lastCluster + 10000;
    return int32_t(std::min<int64_t>(widened, std::numeric_limits<int32_t>::max()));
}

bool listDirectories(EngineContext& ctx, int32_t firstCluster, int32_t lastCluster, EntryObserver* copier) {
    Scan scan(ctx, copier);
    return scan.run(firstCluster, lastCluster);
}

bool searchDirectories(EngineContext& ctx, int32_t firstCluster, int32_t lastCluster,
                       std::vector<UnreadableDirectory>& unreadable) {
    Scan scan(ctx, nullptr, &unreadable);
    return scan.run(firstCluster, lastCluster);
}

SectionListing listSection(EngineContext& ctx, int32_t cluster, EntryObserver& copier, std::optional<int32_t> namedIn) {
    Scan scan(ctx, &copier);
    const bool finished = namedIn ? chunkSize(ctx.layout.computed) < SECTOR_SIZE || scan.listNamed({cluster, *namedIn})
                                  : scan.run(cluster, cluster);
    if (!finished) return SectionListing::runEnds;
    return scan.sectionsListed() > 0 ? SectionListing::listed : SectionListing::noDirectory;
}

}  // namespace salvor
