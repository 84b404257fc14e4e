#pragma once
// The cluster scan: finds the clusters where a directory begins and lists
// each directory found along its chain.

#include <cstdint>
#include <span>

#include "engine/DirEntry.h"

namespace salvor {

struct EngineContext;
struct PartitionLayout;

/// Lists every directory that begins in firstCluster … lastCluster (cluster 1
/// is the FAT16 root). False when the run must end: a log file could not be
/// written.
bool listDirectories(EngineContext& ctx, int32_t firstCluster, int32_t lastCluster);

/// The plausibility test of a run of 32-byte slots: too many slots with a
/// cluster number outside 0 … bound make it false.
bool looksLikeDirectory(std::span<const uint8_t> bytes, int32_t bound);

/// lastCluster, widened to (−adjustClusters MOD 10) × lastCluster + 10000 when
/// adjustClusters is negative.
int32_t plausibilityBound(const PartitionLayout& layout);

}  // namespace salvor
