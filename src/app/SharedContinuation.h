#pragma once
// The steps search mode and copy mode share, from the serial check to the run.

#include "disk/DiskId.h"

namespace salvor {

struct RunContext;

/// Returns the exit status.
int runSharedContinuation(RunContext& ctx);

/// The host reads what belongs to a disk (its geometry setting, its mapfile)
/// before any log file is written, so a bad setting leaves no file behind.
/// False, after the message, when the run must end.
bool prepareHostDisk(RunContext& ctx, DiskId disk);

}  // namespace salvor
