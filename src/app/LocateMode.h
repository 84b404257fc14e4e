#pragma once
// Locate mode, "salvor locate <disk> [<log file>]": one pass over a disk that
// has lost its boot sector, and the search commands for the FAT file systems
// found on it, best first.

#include "app/WordList.h"

namespace salvor {

struct RunContext;

/// A word "LOCATE" among those left after the shared keywords.
bool isLocateCommand(const WordList& words);

/// Returns the exit status: 0 with a table of layouts, 1 when none was found
/// or the disk could not be used, 2 after the usage line.
int runLocateMode(RunContext& ctx);

}  // namespace salvor
