#pragma once
// Before a run reads the disk: is the disk there, what is its geometry, and can
// the rest of the program use that geometry.

#include <cstdint>

#include "disk/DiskInfo.h"

namespace salvor {

struct RunContext;
class Output;

/// True when the disk may be used. highest: the highest usable disk number of
/// its kind, 0 when none could be learnt.
bool checkDisk(RunContext& ctx, int16_t diskNumber, int16_t& highest);

/// Fills disk from the BIOS disk services or the IDE device's IDENTIFY data;
/// an IDE device that does not answer gets cylinders -1. diskNumber is set last.
void detectGeometry(RunContext& ctx, int16_t diskNumber, DiskInfo& disk);

/// True when at least one problem was found and printed.
bool checkGeometry(const DiskInfo& disk, Output& out);

}  // namespace salvor
