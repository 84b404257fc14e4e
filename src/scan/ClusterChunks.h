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

/// Bytes of a file, from its first byte.
struct ByteRun {
    int64_t offset = 0;
    int64_t length = 0;
    bool operator==(const ByteRun&) const = default;
};

/// The bytes of a file that could not be read, one range per run of
/// unreadable sectors, in the file's order.
struct UnreadableBytes {
    std::vector<ByteRun> ranges;
    /// Adds bytes, joined to the last range when they follow it.
    void add(int64_t offset, int64_t length);
};

/// The bytes of one chunk that belong to the file; last marks the piece that
/// holds the file's end. False stops the walk.
using ChunkTaker = std::function<bool(std::span<const uint8_t> bytes, bool last)>;

/// Reads count clusters from cluster, chunk by chunk, up to size bytes, and
/// hands each chunk to take. readError when a chunk or a next cluster cannot
/// be had; stopped when take said so. With unreadable, a chunk with sectors
/// that cannot be read is handed on with zero bytes in their place, and
/// those bytes are added there; only a next cluster is then a read error.
ChunkWalk walkFileChunks(EngineContext& ctx, int32_t cluster, int32_t count, int64_t size, NextClusterRule rule,
                         std::vector<uint8_t>& chunk, const ChunkTaker& take, UnreadableBytes* unreadable = nullptr);

}  // namespace salvor
