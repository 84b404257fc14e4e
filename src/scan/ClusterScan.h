#pragma once
// The cluster scan: finds the clusters where a directory begins and lists
// each directory found along its chain.

#include <cstdint>

namespace salvor {

struct EngineContext;
class EntryObserver;
struct PartitionLayout;

/// Lists every directory that begins in firstCluster … lastCluster (cluster 1
/// is the FAT16 root). With a copier, each entry that reaches its copy step
/// goes to it. False when the run must end: a log file could not be written,
/// or the copier ended it.
bool listDirectories(EngineContext& ctx, int32_t firstCluster, int32_t lastCluster, EntryObserver* copier = nullptr);

/// lastCluster, widened to (−adjustClusters MOD 10) × lastCluster + 10000 when
/// adjustClusters is negative.
int32_t plausibilityBound(const PartitionLayout& layout);

}  // namespace salvor
