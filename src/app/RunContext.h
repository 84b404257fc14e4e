#pragma once
// The state of one program start: created by start-up, passed by reference to
// the modes and the run drivers. The layers below get only their parts of it:
// the partition reads, the engine context, the disk probe. Tests build a
// fresh one per case.

#include <functional>
#include <string>
#include <vector>

#include "app/Output.h"
#include "app/RunOptions.h"
#include "copy/FileService.h"
#include "disk/BiosDisk.h"
#include "disk/DiskInfo.h"
#include "disk/DiskSelection.h"
#include "disk/IdeDisk.h"
#include "disk/SectorReads.h"
#include "fat/CodePages.h"
#include "partition/BadSectorList.h"
#include "partition/FatAccess.h"
#include "partition/PartitionLayout.h"
#include "partition/PartitionSectors.h"
#include "platform/Platform.h"
#include "scan/Chains.h"
#include "scan/EngineContext.h"
#include "scan/RunCounters.h"

namespace salvor {

struct RunContext {
    explicit RunContext(Host& hostServices)
        : host(hostServices), out(hostServices.console, codePages, hostServices.clock), biosPath(hostServices.bios),
          idePath(hostServices.ports, hostServices.clock), reader(biosPath, idePath) {}
    /// BIOS disk numbers read through diskPath instead: a disk image stands in
    /// for the BIOS path.
    RunContext(Host& hostServices, SectorPath& diskPath)
        : host(hostServices), out(hostServices.console, codePages, hostServices.clock), biosPath(hostServices.bios),
          idePath(hostServices.ports, hostServices.clock), reader(diskPath, idePath) {}
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    /// What the disk check and the geometry detection use.
    DiskProbe diskProbe() {
        return DiskProbe{host.bios, biosPath.memory(), host.env, host.console, out, options.windowsText, idePath};
    }

    Host& host;
    CodePages codePages;
    Output out;
    RunOptions options;
    PartitionLayout layout;
    RunCounters counters;  // of the search under way
    DiskInfo disk;         // the examined disk; its geometry() is what the layout and the checks use
    BiosPath biosPath;
    IdePath idePath;
    DiskReader reader;
    BadSectorList badSectors;
    FatSource fat;
    FatSectorCache fatCache;
    PartitionAccess partition{layout, reader, disk, badSectors, fat};
    FileService fileService{host.files};
    std::vector<std::string> hints;  // UTF-8, shown once the run's own text is done
    std::function<void()> atRunEnd;  // a copy run's closing, before the log files close
    EngineContext engine{.layout = layout,
                         .listing = options.listing,
                         .counters = counters,
                         .partition = partition,
                         .fatCache = fatCache,
                         .codePages = codePages,
                         .out = out,
                         .stops = &host.stops};
};

}  // namespace salvor
