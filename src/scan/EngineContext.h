#pragma once
// What the directory engine works with during one run: the layout and the
// listing choices it reads, the counters it grows, the partition's sector and FAT reads, the
// FAT sector cache, the code page, where its lines go and what takes its
// records.

#include "base/LineSink.h"
#include "fat/CodePages.h"
#include "partition/PartitionLayout.h"
#include "partition/PartitionSectors.h"
#include "platform/Platform.h"
#include "scan/Chains.h"
#include "scan/ListingOptions.h"
#include "scan/RunCounters.h"
#include "scan/SearchRecords.h"

namespace salvor {

class NeededSectors;

struct EngineContext {
    const PartitionLayout& layout;
    const ListingOptions& listing;
    RunCounters& counters;
    PartitionAccess& partition;
    FatSectorCache& fatCache;
    const CodePages& codePages;
    LineSink& out;
    SearchRecords* records = nullptr;  // the search log's twin, when one is written
    NeededSectors* needed = nullptr;   // a copy with a mapfile: what it needs and does not have
    const StopSignals* stops = nullptr;  // polled between clusters and chunks: the run ends in order
};

/// Whether a stop signal asked the run to end.
inline bool stopRequested(const EngineContext& ctx) { return ctx.stops != nullptr && ctx.stops->stopRequested(); }

}  // namespace salvor
