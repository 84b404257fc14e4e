#include "scan/DirectorySections.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/LineSink.h"
#include "base/NumberText.h"
#include "base/Text.h"
#include "fat/FillerBytes.h"
#include "fat/ShortNames.h"
#include "scan/Chains.h"
#include "scan/ClusterChunks.h"
#include "scan/EngineContext.h"

namespace salvor {

namespace {

constexpr std::string_view INVALID_NORMAL = "          Err Inv";
constexpr std::string_view INVALID_BRIEF = "      Err Inv";
constexpr int32_t NO_SIZE_CHAIN_LIMIT = 100;  // directories, volume labels, empty files

// The head's fields are written in place, at a pointer with room for them:
// a search lists every entry, and each append costs more than its bytes.
constexpr size_t HEAD_CHARACTERS = 53;

char* putText(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

template <size_t N>
char* putBlanked(char* at, const std::array<uint8_t, N>& bytes) {
    for (uint8_t b : bytes) *at++ = b < 32 ? ' ' : char(b);
    return at;
}

char* putSizeField(char* at, const DirEntry& entry, OrdinaryKind kind) {
    if (kind == OrdinaryKind::directory) return putText(at, "      <DIR>  ");
    if (kind == OrdinaryKind::volumeLabel) return putText(at, "      <VOL>  ");
    if (entry.size >= SIZE_SHOWN_AS_OVER_2_GB) return putText(at, "     > 2 GB  ");
    return putText(putNumberRight(at, int32_t(entry.size), 11), "  ");
}

char* putKindField(char* at, const DirEntry& entry, OrdinaryKind kind) {
    if (kind == OrdinaryKind::directory) return putText(at, " D");
    if (kind == OrdinaryKind::volumeLabel) return putText(at, " V");
    return putText(at, entry.size < SIZE_SHOWN_AS_OVER_2_GB ? "  " : "- ");
}

char* putClusterField(char* at, int32_t cluster) {
    if (cluster >= 0) return putNumberRight(at, cluster, 8);
    std::memset(at, ' ', 8);
    return at + 8;
}

/// (size − 1) \ bytesPerCluster + 1, truncating toward zero: what a count must
/// equal. 64 bits, because size − 1 leaves the 32-bit range for the smallest size.
int64_t neededClusters(uint32_t size, int32_t bytesPerCluster) {
    return (int64_t(size) - 1) / std::max(1, bytesPerCluster) + 1;
}

/// The size that decides the chain limit and whether status words follow the
/// count. A file's counts in full, up to 4 GB − 1 byte. Directories and labels
/// have no size of their own: a stray one of 2 GB and more counts as none.
uint32_t decidingSize(const DirEntry& entry, bool isFile) {
    return isFile || entry.size < SIZE_SHOWN_AS_OVER_2_GB ? entry.size : 0;
}

/// A directory entry other than "." and "..", with a cluster of the data area.
bool namesSubdirectory(const DirEntry& entry, int32_t cluster) {
    return ordinaryKind(entry) == OrdinaryKind::directory && cluster >= 2 && !isDotEntry(entry) &&
           !isDotDotEntry(entry);
}

void markError(DirectoryState& dir) {
    ++dir.errorEntries;
    dir.mayBeObsolete = true;
}

void endLine(EngineContext& ctx, std::string& line) {
    line += CRLF;
    ctx.out.printAndLog(line);
}

void takeLongName(EngineContext& ctx, DirectoryState& dir, std::span<const uint8_t, SLOT_SIZE> slot) {
    // Only the copy step and the twin use the long name; a search just drops the pieces.
    if (dir.copier) {
        dir.longNameText = LongNameAccumulator::copyForm(dir.longName.take(slot, ctx.codePages, &dir.longNameUnits));
    } else if (ctx.records) {
        dir.longName.takeUnits(slot, dir.longNameUnits);
    } else {
        dir.longName.clear();
    }
}

void countEntry(RunCounters& counters, const DirectoryState& dir, bool isFile, int32_t cluster,
                int32_t count, bool ok) {
    if (dir.fullPath) {
        if (cluster != dir.currentCluster && !isFile) return;
        counters.fullPathClusters += count;
        ++counters.fullPathEntries;
        if (isFile) ++(ok ? counters.fullPathOkFiles : counters.fullPathLostFiles);
    } else if (isFile) {
        ++(ok ? counters.lostDirOkFiles : counters.lostDirLostFiles);
    }
}

/// The chain as the entry line shows it, after the per-entry adjustment rules.
struct EntryChain {
    int32_t cluster;
    ChainLength chain;
    bool ok;
    bool unadjusted;  // accepted through its stored cluster: the "*" column
};

EntryChain measureFile(EngineContext& ctx, DirectoryState& dir, const DirEntry& entry, int32_t cluster,
                       int32_t stored, int32_t limit) {
    int64_t needed = neededClusters(entry.size, ctx.layout.computed.bytesPerCluster);
    EntryChain result{cluster, chainLength(ctx, cluster, limit), false, false};
    result.ok = result.chain.length == needed;
    if (result.ok || !ctx.layout.options.adjustClustersOn || !dir.adjusted) return result;
    ChainLength storedChain = chainLength(ctx, stored, limit);
    if (storedChain.length != needed) return result;
    // The file still lies where the older layout put it, and so do the
    // directory's later entries.
    dir.adjusted = false;
    ++ctx.counters.partlyAdjustedDirs;
    return {stored, storedChain, true, true};
}

EntryChain measureDirectory(EngineContext& ctx, DirectoryState& dir, const DirEntry& entry, int32_t cluster,
                            int32_t stored, int32_t limit) {
    EntryChain result{cluster, chainLength(ctx, cluster, limit), true, false};
    if (!ctx.layout.options.adjustClustersOn || isDotEntry(entry) || isDotDotEntry(entry)) return result;
    result.ok = verifySubdirectory(ctx, dir.firstCluster, cluster, dir.rootCluster);
    if (!result.ok && dir.adjusted && verifySubdirectory(ctx, dir.firstCluster, stored, dir.rootCluster)) {
        result.ok = true;
        result.cluster = stored;
        dir.adjusted = false;
    }
    return result;
}

/// The entry at its copy step: the copier's status words go onto the line.
void handToCopier(EngineContext& ctx, DirectoryState& dir, const DirEntry& entry, int32_t cluster, int32_t count) {
    const EntryLongName name{dir.longNameText, longNameUtf8(dir.longNameUnits)};
    const EntryAnswer answer = dir.copier->onEntry({entry, cluster, count, name}, dir.line);
    if (!answer.endRun) return;
    // The run ends on this line: it is written now, and the reason under it.
    endLine(ctx, dir.line);
    if (!answer.message.empty()) ctx.out.printAndLog(answer.message + CRLF);
    dir.fatal = true;
}

/// A file of 0 bytes has nothing to read, but a copy makes it all the same
/// (ERRNUM copies only files whose count is wrong).
void copyEmptyFile(EngineContext& ctx, DirectoryState& dir, const DirEntry& entry, bool isFile) {
    if (dir.copier && isFile && entry.size == 0 && !ctx.listing.errNum) handToCopier(ctx, dir, entry, 0, 0);
}

/// The status words after the count field of a file with a size, up to the
/// end of the line.
void appendFileStatus(EngineContext& ctx, DirectoryState& dir, const DirEntry& entry, const EntryChain& measured) {
    const ListingOptions& listing = ctx.listing;
    RunCounters& counters = ctx.counters;
    std::string& line = dir.line;
    int64_t needed = neededClusters(entry.size, ctx.layout.computed.bytesPerCluster);
    int32_t count = measured.chain.length;
    if (count != needed) {
        line += "  Err Num";
        markError(dir);
        if (!listing.errNum) return;
        // ERRNUM takes the file as contiguous from its first cluster.
        count = int32_t(needed);
    } else if (listing.errNum) {
        return;
    }
    if (measured.chain.inDamagedArea) {
        line += "  Damaged";
        ++counters.damagedAreaFiles;
    }
    if (dir.copier) {
        handToCopier(ctx, dir, entry, measured.cluster, count);
        return;
    }
    if (!measured.chain.inFdiskArea || measured.chain.inDamagedArea) return;
    FillCheck fill = checkFillBytes(ctx, measured.cluster, count, entry.size, dir.fillChunk);
    if (fill == FillCheck::readError) {
        line += "  Read Err";
    } else if (fill == FillCheck::fillerFound) {
        line += "  F6 Damaged";
        ++counters.fdiskDamagedFiles;
    }
}

/// The entry's record for the twin, with the status words that follow
/// statusFrom on its line.
void reportEntry(EngineContext& ctx, const DirectoryState& dir, const DirEntry& entry, int32_t cluster,
                 const EntryChain* measured, size_t statusFrom) {
    if (!ctx.records) return;
    const std::string_view status = std::string_view(dir.line).substr(std::min(statusFrom, dir.line.size()));
    const EntryRecord record{entry,
                             dir.longNameUnits,
                             cluster,
                             measured != nullptr,
                             measured ? measured->chain.length : 0,
                             measured && measured->unadjusted,
                             status};
    ctx.records->onEntry(record);
}

/// The slot's entry when it is an ordinary one. A long-name piece is
/// gathered; any other slot ends the long name gathered so far.
std::optional<DirEntry> takeOrdinaryEntry(EngineContext& ctx, std::span<const uint8_t, SLOT_SIZE> slot,
                                          DirectoryState& dir) {
    // Most slots of a directory's last cluster were never used: no need to
    // decode them, nor to take a long name when none is gathered or held.
    if (slotNeverUsed(slot.data())) {
        if (!dir.longName.empty() || !dir.longNameText.empty() || !dir.longNameUnits.empty()) {
            takeLongName(ctx, dir, slot);
        }
        return std::nullopt;
    }
    DirEntry entry = DirEntry::decode(slot);
    SlotClass slotClass = classifySlot(entry);
    if (slotClass == SlotClass::longNamePiece) {
        dir.longName.feed(slot);
        return std::nullopt;
    }
    takeLongName(ctx, dir, slot);
    if (slotClass != SlotClass::ordinary) return std::nullopt;
    return entry;
}

/// The entry's first cluster as stored and as the listing uses it.
struct EntryCluster {
    int32_t stored;
    int32_t used;  // moved to the newer layout where clusters are adjusted
    bool invalid;
};

EntryCluster clusterAsUsed(const EngineContext& ctx, const DirectoryState& dir, const DirEntry& entry) {
    const int32_t stored = firstCluster(entry);
    int32_t used = stored;
    if (ctx.layout.options.adjustClustersOn && dir.adjusted && used >= 2) used = adjustCluster(ctx.layout, used);
    return {stored, used, entryIsInvalid(entry, used, stored, ctx.layout.computed.lastCluster)};
}

/// A search keeps the directories a full-path section names, to list after
/// those no section holds.
void noteNamedDirectory(DirectoryState& dir, const DirEntry& entry, const EntryCluster& cluster, bool isFile) {
    if (dir.namedDirectories && dir.fullPath && !cluster.invalid && !isFile && namesSubdirectory(entry, cluster.used)) {
        dir.namedDirectories->push_back({cluster.used, dir.firstCluster});
    }
}

void listInvalidEntry(EngineContext& ctx, DirectoryState& dir, const DirEntry& entry, int32_t cluster,
                      size_t headEnd) {
    dir.line += ctx.listing.brief ? INVALID_BRIEF : INVALID_NORMAL;
    markError(dir);
    reportEntry(ctx, dir, entry, cluster, nullptr, headEnd);
    endLine(ctx, dir.line);
}

/// QAD follows no chain, an entry of cluster 0 has none, and without a FAT
/// only files are followed (as contiguous).
bool listedWithoutChain(const SearchOptions& options, int32_t cluster, bool isFile) {
    return options.qad || cluster == 0 || (options.noFat() && !isFile);
}

void listEntryWithoutChain(EngineContext& ctx, DirectoryState& dir, const DirEntry& entry, int32_t cluster,
                           bool isFile, size_t headEnd) {
    if (!ctx.layout.options.qad) copyEmptyFile(ctx, dir, entry, isFile);
    reportEntry(ctx, dir, entry, cluster, nullptr, headEnd);
    if (!dir.fatal) endLine(ctx, dir.line);
}

/// The count field and the status words after it, from the chain measured
/// against what the size asks for.
void listEntryWithChain(EngineContext& ctx, DirectoryState& dir, const DirEntry& entry, const EntryCluster& cluster,
                        bool isFile) {
    const uint32_t size = decidingSize(entry, isFile);
    int32_t limit = size > 0 ? expectedClusters(size, ctx.layout.computed.bytesPerCluster) : NO_SIZE_CHAIN_LIMIT;
    EntryChain measured = isFile ? measureFile(ctx, dir, entry, cluster.used, cluster.stored, limit)
                                 : measureDirectory(ctx, dir, entry, cluster.used, cluster.stored, limit);
    countEntry(ctx.counters, dir, isFile, measured.cluster, measured.chain.length, measured.ok);
    appendCountField(dir.line, measured.chain.length, measured.unadjusted, ctx.listing.brief);
    const size_t countEnd = dir.line.size();
    if (size > 0) {
        appendFileStatus(ctx, dir, entry, measured);
    } else {
        copyEmptyFile(ctx, dir, entry, isFile);
    }
    reportEntry(ctx, dir, entry, cluster.used, &measured, countEnd);
    // A run that ended on this entry has written its line already.
    if (!dir.fatal) endLine(ctx, dir.line);
}

}  // namespace

void DirectoryState::start(int32_t first, int32_t root, bool adjustedClusters, bool withFullPath) {
    firstCluster = first;
    currentCluster = first;
    rootCluster = root;
    adjusted = adjustedClusters;
    fullPath = withFullPath;
    mayBeObsolete = false;
    errorEntries = 0;
    longName.clear();
    longNameText.clear();
    longNameUnits.clear();
    copier = nullptr;
    namedDirectories = nullptr;
    fatal = false;
}

void writeSectionHeader(LineSink& out, int32_t cluster) {
    out.printAndLog(CRLF);
    out.printAndLog("Directory cluster: " + formatNumberMessage(cluster) + std::string(CRLF));
}

void writeRootSectionHeader(LineSink& out, int32_t cluster) {
    out.printAndLog(CRLF);
    out.printAndLog("Assumed root directory:\r\n");
    out.printAndLog("Directory cluster: " + formatNumberMessage(cluster) + std::string(CRLF));
    out.printAndLog("\\\r\n");
    out.printAndLog("\\\r\n");
}

void appendEntryHead(std::string& line, const DirEntry& entry, int32_t clusterUsed, bool brief) {
    const OrdinaryKind kind = ordinaryKind(entry);
    char head[HEAD_CHARACTERS];
    char* at = putBlanked(head, entry.name);
    *at++ = ' ';
    at = putBlanked(at, entry.ext);
    if (brief) {
        at = putKindField(at, entry, kind);
        at = putEntryShortDate(at, entry);
        *at++ = ' ';
    } else {
        at = putSizeField(at, entry, kind);
        at = putEntryDate(at, entry);
        at = putText(at, "  ");
        at = putEntryTime(at, entry);
    }
    at = putClusterField(at, clusterUsed);
    line.append(head, size_t(at - head));
}

void appendCountField(std::string& line, int32_t count, bool unadjustedChain, bool brief) {
    line += unadjustedChain ? '*' : ' ';
    if (brief) {
        if (count > 9999) {
            line += "----";
        } else if (count < 0) {
            line += "   -";
        } else {
            appendNumberRight(line, count, 4);
        }
    } else if (count < 0) {
        line += "      -";
    } else {
        appendNumberRight(line, count, 7);
    }
}

void listEntry(EngineContext& ctx, std::span<const uint8_t, SLOT_SIZE> slot, DirectoryState& dir) {
    const std::optional<DirEntry> entry = takeOrdinaryEntry(ctx, slot, dir);
    if (!entry) return;
    const EntryCluster cluster = clusterAsUsed(ctx, dir, *entry);
    if (cluster.invalid && ctx.layout.options.noFat()) {
        markError(dir);
        return;
    }
    const bool isFile = ordinaryKind(*entry) == OrdinaryKind::file;
    noteNamedDirectory(dir, *entry, cluster, isFile);
    dir.line.clear();
    appendEntryHead(dir.line, *entry, cluster.used, ctx.listing.brief);
    const size_t headEnd = dir.line.size();
    if (cluster.invalid) {
        listInvalidEntry(ctx, dir, *entry, cluster.used, headEnd);
    } else if (listedWithoutChain(ctx.layout.options, cluster.used, isFile)) {
        listEntryWithoutChain(ctx, dir, *entry, cluster.used, isFile, headEnd);
    } else {
        listEntryWithChain(ctx, dir, *entry, cluster, isFile);
    }
}

FillCheck checkFillBytes(EngineContext& ctx, int32_t cluster, int32_t count, uint32_t size,
                         std::vector<uint8_t>& chunk) {
    bool filler = false;
    // Even under ERRNUM the check follows the FAT: it looks at the chain as listed.
    const ChunkWalk walk = walkFileChunks(ctx, cluster, count, size, NextClusterRule::followFat, chunk,
                                          [&](std::span<const uint8_t> bytes, bool last) {
                                              filler = filler || (last ? allFiller(bytes) : hasFillerRun(bytes));
                                              return true;
                                          });
    if (walk == ChunkWalk::readError) return FillCheck::readError;
    return filler ? FillCheck::fillerFound : FillCheck::clean;
}

}  // namespace salvor
