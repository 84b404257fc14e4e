#pragma once
// The directory sections of the search log: section headers, one entry line
// per directory entry, and the per-entry decisions and counters behind them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fat/DirEntry.h"
#include "fat/LongNameAccumulator.h"
#include "scan/EntryObserver.h"

namespace salvor {

class LineSink;
struct EngineContext;

/// A directory that an entry names: its first cluster as used, and the first
/// cluster of the section whose entry names it.
struct NamedDirectory {
    int32_t cluster = 0;
    int32_t parentCluster = 0;
};

/// What the listing of one directory carries from slot to slot. One value
/// serves a whole scan, so its buffers are allocated once.
struct DirectoryState {
    int32_t firstCluster = 0;
    int32_t currentCluster = 0;
    int32_t rootCluster = 0;
    bool adjusted = false;  // cluster numbers refer to the older layout; only ever cleared
    bool fullPath = false;
    bool mayBeObsolete = false;
    int32_t errorEntries = 0;  // of the cluster being listed
    LongNameAccumulator longName;
    std::string longNameText;     // copy form of the long name of the entry being listed
    std::u16string longNameUnits;  // and its own units, for the copy's host name
    EntryObserver* copier = nullptr;  // copy mode: who takes the files
    // The search: where the directories that the entries of a full-path
    // section name go, so that those no section holds can be listed after.
    std::vector<NamedDirectory>* namedDirectories = nullptr;
    bool fatal = false;               // copy mode could not go on: the run ends
    std::string line;
    std::vector<uint8_t> fillChunk;

    void start(int32_t first, int32_t root, bool adjustedClusters, bool withFullPath);
};

/// An empty line and "Directory cluster: " + the cluster.
void writeSectionHeader(LineSink& out, int32_t cluster);
/// The root's header with "Assumed root directory:" and its two "\" path lines.
void writeRootSectionHeader(LineSink& out, int32_t cluster);

/// Lists one slot: a long-name piece is gathered, an ordinary entry gets its
/// line and its counters; empty, filler and deleted slots give nothing.
void listEntry(EngineContext& ctx, std::span<const uint8_t, SLOT_SIZE> slot, DirectoryState& dir);

/// Columns 1 to 53 (BRIEF 1 to 27): name, extension, size or kind, date, time
/// and the first cluster as used.
void appendEntryHead(std::string& line, const DirEntry& entry, int32_t clusterUsed, bool brief);
/// The "*" column and the cluster count field.
void appendCountField(std::string& line, int32_t count, bool unadjustedChain, bool brief);

enum class FillCheck { clean, fillerFound, readError };
/// Reads the file's count clusters looking for the filler bytes fdisk leaves.
FillCheck checkFillBytes(EngineContext& ctx, int32_t cluster, int32_t count, uint32_t size,
                         std::vector<uint8_t>& chunk);

}  // namespace salvor
