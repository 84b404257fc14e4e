#pragma once
// What the directory engine works with during one run: the layout and options
// it reads, the counters it grows, the partition's sector and FAT reads, the
// FAT sector cache, the code page, where its lines go and, in copy mode,
// where its files go, and what takes its records.

#include "base/LineSink.h"
#include "engine/Chains.h"
#include "engine/CodePages.h"
#include "engine/FileService.h"
#include "engine/SearchRecords.h"
#include "partition/PartitionLayout.h"
#include "partition/PartitionSectors.h"

namespace salvor {

struct EngineContext {
    PartitionLayout& layout;
    PartitionAccess& partition;
    FatSectorCache& fatCache;
    const CodePages& codePages;
    LineSink& out;
    FileService& files;     // the working drive, where copy mode writes
    const bool& longNames;  // copies under long names; the 8.3 form ("DOS") writes LONGNAME.BAT
    SearchRecords* records = nullptr;  // the search log's twin, when one is written
};

}  // namespace salvor
