#pragma once
// Before a run reads the disk: is the disk there, what is its geometry, and can
// the rest of the program use that geometry.

#include <cstdint>
#include <string_view>

#include "base/LineSink.h"
#include "disk/DiskInfo.h"
#include "disk/IdeDisk.h"
#include "platform/Platform.h"

namespace salvor {

/// What the disk check and the geometry detection ask and where they report.
struct DiskProbe {
    BiosDiskService& bios;
    LowMemory& memory;  // the BIOS path's, where the call records lie
    const Environment& env;
    Console& console;  // the host's line naming the disk, UTF-8 as it comes
    LineSink& out;
    std::string_view windowsText;  // non-empty on a host that keeps its ports
    IdePath& ide;                  // the ports, the clock and the IDE channels
};

/// True when the disk may be used. highest: the highest usable BIOS drive
/// number or IDE device number of its kind, 0 when none could be learnt.
bool checkDisk(const DiskProbe& probe, DiskId disk, int16_t& highest);

/// Fills disk from the BIOS disk services or the IDE device's IDENTIFY data;
/// an IDE device that does not answer gets cylinders -1. Its id is set last.
void detectGeometry(const DiskProbe& probe, DiskId id, DiskInfo& disk);

/// True when at least one problem was found and printed.
bool checkGeometry(const DiskInfo& disk, LineSink& out);

}  // namespace salvor
