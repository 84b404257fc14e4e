#pragma once
// A file's bytes chunk by chunk along its clusters, as the copy writes them
// and the fill-byte check looks at them.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace salvor {

struct EngineContext;

/// How the walk gets from one cluster to the next: along the FAT, or by
/// succession (an ERRNUM copy takes the file as contiguous).
enum class NextClusterRule { followFat, succession };

enum class ChunkWalk { done, readError, stopped };

/// The bytes of one chunk that belong to the file; last marks the piece that
/// holds the file's end. False stops the walk.
using ChunkTaker = std::function<bool(std::span<const uint8_t> bytes, bool last)>;

/// Reads count clusters from cluster, chunk by chunk, up to size bytes, and
/// hands each chunk to take. readError when a chunk or a next cluster cannot
/// be had; stopped when take said so.
ChunkWalk walkFileChunks(EngineContext& ctx, int32_t cluster, int32_t count, int64_t size, NextClusterRule rule,
                         std::vector<uint8_t>& chunk, const ChunkTaker& take);

}  // namespace salvor
