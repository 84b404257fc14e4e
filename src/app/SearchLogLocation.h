#pragma once
// Where copy mode and listing mode find the search log file: the file named
// with "SALV", else salv.txt here, else salv.txt in the root of the drive.

#include <string>

namespace salvor {

struct RunContext;

/// True when a search log file (a program path) names a file on the host.
bool searchLogExists(RunContext& ctx, const std::string& programPath);

/// Leaves the search log's program path in searchLogPath ("salv.txt" or
/// "\salv.txt" when none was named). False, after the two lines that say so,
/// when neither file exists.
bool locateSearchLog(RunContext& ctx);

}  // namespace salvor
