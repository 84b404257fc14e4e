#pragma once
// The cluster scan: finds the clusters where a directory begins and lists
// each directory found along its chain.

#include <cstdint>
#include <optional>
#include <vector>

#include "scan/DirectorySections.h"
#include "scan/PathResolution.h"

namespace salvor {

struct EngineContext;
class EntryObserver;
struct PartitionLayout;

/// Lists every directory that begins in firstCluster … lastCluster (cluster 1
/// is the FAT16 root). With a copier, each entry that reaches its copy step
/// goes to it. False when the run must end: a log file could not be written,
/// or the copier ended it.
bool listDirectories(EngineContext& ctx, int32_t firstCluster, int32_t lastCluster, EntryObserver* copier = nullptr);

/// A directory that an entry of a full-path directory names, whose first
/// cluster could not be read.
struct UnreadableDirectory {
    NamedDirectory named;
    ResolvedPath path;  // the exact long path only when the search keeps records
    bool fullPath = false;
    bool notRescued = false;  // the mapfile marks its first cluster as not rescued
};

/// The search: listDirectories over the range, then the directories that
/// entries of full-path directories name and no section holds. One whose
/// first cluster reads and looks like a directory, whatever its first slots,
/// is listed as a section of its own, in the order of their clusters (and
/// those that such a section names after); one that cannot be read is put in
/// unreadable.
bool searchDirectories(EngineContext& ctx, int32_t firstCluster, int32_t lastCluster,
                       std::vector<UnreadableDirectory>& unreadable);

enum class SectionListing { listed, noDirectory, runEnds };
/// The copy run's listing of one section's cluster with its copier. namedIn:
/// the cluster of the section whose entry names it, for a directory listed
/// through that entry, which the dot test would refuse.
SectionListing listSection(EngineContext& ctx, int32_t cluster, EntryObserver& copier,
                           std::optional<int32_t> namedIn = std::nullopt);

/// lastCluster, widened to (−adjustClusters MOD 10) × lastCluster + 10000 when
/// adjustClusters is negative.
int32_t plausibilityBound(const PartitionLayout& layout);

}  // namespace salvor
