#pragma once
// What the directory engine works with during one run: the layout and options
// it reads, the counters it grows, the partition's sector and FAT reads, the
// FAT sector cache, the code page and where its lines go.

#include "base/LineSink.h"
#include "engine/Chains.h"
#include "engine/CodePages.h"
#include "partition/PartitionLayout.h"
#include "partition/PartitionSectors.h"

namespace salvor {

struct EngineContext {
    PartitionLayout& layout;
    PartitionAccess& partition;
    FatSectorCache& fatCache;
    const CodePages& codePages;
    LineSink& out;
};

}  // namespace salvor
