/*
 * Walks a file's clusters and hands its bytes to a callback through one reused chunk buffer. The
 * running byte count gives failed sectors their file offsets and shows which piece is last. Failed
 * sectors become ranges, merged when one starts where the previous ended.
 */
#include "scan/ClusterChunks.h"

#include <algorithm>

#include "scan/Chains.h"
#include "scan/EngineContext.h"

namespace salvor {

void UnreadableBytes::add(int64_t offset, int64_t length) {
    if (length <= 0) return;
    if (!ranges.empty() && ranges.back().offset + ranges.back().length == offset) {
        ranges.back().length += length;
        return;
    }
    ranges.push_back({offset, length});
}

ChunkWalk walkFileChunks(EngineContext& ctx, int32_t cluster, int32_t count, int64_t size, NextClusterRule rule,
                         std::vector<uint8_t>& chunk, const ChunkTaker& take, UnreadableBytes* unreadable) {
    const int32_t chunkBytes = chunkSize(ctx.layout.computed);
    const int32_t chunksPerCluster = ctx.layout.computed.bytesPerCluster / std::max(1, chunkBytes);
    int64_t done = 0;
    int32_t c = cluster;
    std::vector<int32_t> failed;
    for (int32_t k = 1; k <= count; ++k) {
        for (int32_t j = 1; j <= chunksPerCluster; ++j) {
            if (!readClusterChunk(ctx, c, chunkBytes, j, chunk, unreadable ? &failed : nullptr)) {
                if (!unreadable) return ChunkWalk::readError;
                // Only the sectors that failed are holes; they count as far as the file goes.
                for (int32_t s : failed) {
                    const int64_t from = done + int64_t(s) * SECTOR_SIZE;
                    // With size 700, sector 1 gives 188 bytes from 512; sector 2 gives a negative
                    // length, which add drops.
                    unreadable->add(from, std::min<int64_t>(SECTOR_SIZE, size - from));
                }
            }
            std::span<const uint8_t> bytes(chunk.data(), size_t(chunkBytes));
            // Strictly less, so a file ending exactly on a chunk boundary still gets its final
            // chunk with last set.
            if (done + chunkBytes < size) {
                if (!take(bytes, false)) return ChunkWalk::stopped;
                done += chunkBytes;
                continue;
            }
            return take(bytes.first(size_t(size - done)), true) ? ChunkWalk::done : ChunkWalk::stopped;
        }
        if (k < count) {
            c = rule == NextClusterRule::succession ? c + 1 : nextCluster(ctx, c);
            if (c <= 0) return ChunkWalk::readError;
        }
    }
    // Reached when the clusters run out before size bytes; take has then never seen last set.
    return ChunkWalk::done;
}

}  // namespace salvor
