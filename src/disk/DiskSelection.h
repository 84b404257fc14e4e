#pragma once
// Choosing the examined disk and measuring it before a run reads it.

#include <cstdint>

#include "disk/DiskInfo.h"

namespace salvor {

struct RunContext;
class Output;

/// True when the disk may be used; highest receives the highest usable disk number.
bool checkDisk(RunContext& ctx, int16_t diskNumber, int16_t& highest);
/// Fills disk from the BIOS services (or the IDE device's IDENTIFY data).
void detectGeometry(RunContext& ctx, int16_t diskNumber, DiskInfo& disk);
/// True when at least one problem was found and printed.
bool checkGeometry(const DiskInfo& disk, Output& out);

}  // namespace salvor
