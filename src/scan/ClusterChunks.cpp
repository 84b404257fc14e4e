#include "scan/ClusterChunks.h"

#include <algorithm>

#include "scan/Chains.h"
#include "scan/EngineContext.h"

namespace salvor {

ChunkWalk walkFileChunks(EngineContext& ctx, int32_t cluster, int32_t count, int64_t size, NextClusterRule rule,
                         std::vector<uint8_t>& chunk, const ChunkTaker& take) {
    const int32_t chunkBytes = chunkSize(ctx.layout.computed);
    const int32_t chunksPerCluster = ctx.layout.computed.bytesPerCluster / std::max(1, chunkBytes);
    int64_t done = 0;
    int32_t c = cluster;
    for (int32_t k = 1; k <= count; ++k) {
        for (int32_t j = 1; j <= chunksPerCluster; ++j) {
            if (!readClusterChunk(ctx, c, chunkBytes, j, chunk)) return ChunkWalk::readError;
            std::span<const uint8_t> bytes(chunk.data(), size_t(chunkBytes));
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
    return ChunkWalk::done;
}

}  // namespace salvor
