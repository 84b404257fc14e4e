#pragma once
// What search mode and copy mode both do with the examined disk before its
// layout: the host's disk, the checks before anything is written, the FAT
// image file, the log files, the disk check, its geometry and the numbers.

#include "disk/DiskId.h"

namespace salvor {

struct RunContext;

/// Those steps, then layOutAndRun. Returns the exit status.
int runOnExaminedDisk(RunContext& ctx);

/// The host reads what belongs to a disk (its geometry setting, its mapfile)
/// before any log file is written, so a bad setting leaves no file behind.
/// False, after the message, when the run must end.
bool prepareHostDisk(RunContext& ctx, DiskId disk);

}  // namespace salvor
