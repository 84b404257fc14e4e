#pragma once
// Copy mode's own checks before the shared continuation: the start directory,
// the copy form and its cluster words, and the search log file with its header.

#include <string>

namespace salvor {

struct RunContext;

/// Returns the exit status.
int runCopyMode(RunContext& ctx);

/// True when a search log file (a program path) names a file on the host.
bool searchLogExists(RunContext& ctx, const std::string& programPath);

}  // namespace salvor
