#pragma once
// Cluster chains through the FAT, cluster reads, and the translation of
// cluster numbers from an older layout (ADJUSTCLUSTERS).

#include <array>
#include <cstdint>
#include <vector>

#include "base/SectorSize.h"
#include "partition/FatSectorStore.h"

namespace salvor {

struct EngineContext;
struct ComputedLayout;
struct PartitionLayout;

constexpr int32_t END_OF_CHAIN = 0x0FFFFFFF;
constexpr int32_t CLUSTER_FREE = 0;
constexpr int32_t CLUSTER_INVALID = -1;
constexpr int32_t FAT_SECTOR_UNREADABLE = -2;
constexpr int32_t MAX_CHUNK_SIZE = 8192;

/// The FAT sector of the last look-up and its absolute number (-s after a
/// failed read of s), and the good FAT sectors read before it (none where
/// extended memory holds the FAT).
struct FatSectorCache {
    std::array<uint8_t, SECTOR_SIZE> bytes{};  // where a new sector is read to
    const uint8_t* held = nullptr;             // the bytes of sector, in goodSectors or bytes
    int32_t sector = 0;
    bool readFailed = false;  // sector then holds -s; tells -0 from 0
    FatSectorStore goodSectors;
};

/// bytesPerCluster, at most 8192.
int32_t chunkSize(const ComputedLayout& layout);

/// END_OF_CHAIN, the next cluster (not compared with lastCluster), 1 passed
/// on, CLUSTER_FREE, CLUSTER_INVALID or FAT_SECTOR_UNREADABLE.
int32_t nextCluster(EngineContext& ctx, int32_t cluster, bool& startsChain);
int32_t nextCluster(EngineContext& ctx, int32_t cluster);

struct ChainLength {
    int32_t length;  // clusters, 0 when the start is free, -1 when broken or longer than the limit
    bool inDamagedArea;
    bool inFdiskArea;
};
ChainLength chainLength(EngineContext& ctx, int32_t start, int32_t limit);

/// The first sector of a data cluster; 512 zero bytes and false when unreadable.
bool readClusterHead(EngineContext& ctx, int32_t cluster, SectorBuffer out);
/// The same head, where the host holds it when it can (valid until the next
/// read), else read into spare as readClusterHead reads it.
ConstSectorBuffer clusterHeadInPlace(EngineContext& ctx, int32_t cluster, SectorBuffer spare);
/// Chunk number chunkIndex (from 1) of a cluster; cluster 1 is the FAT16 root.
/// out is resized to chunkBytes; failed sectors are zero bytes and make it
/// false. failedSectors, when given, receives the place of each in the chunk.
bool readClusterChunk(EngineContext& ctx, int32_t cluster, int32_t chunkBytes, int32_t chunkIndex,
                      std::vector<uint8_t>& out, std::vector<int32_t>* failedSectors = nullptr);
/// A cluster number of the older layout that ADJUSTCLUSTERS names, in this
/// layout; 0 when it cannot be translated.
int32_t adjustCluster(const PartitionLayout& layout, int32_t cluster);
bool verifySubdirectory(EngineContext& ctx, int32_t parent, int32_t child, int32_t rootCluster);

}  // namespace salvor
