#pragma once
// Copy mode's own checks before the shared continuation: the start directory,
// the copy form and its cluster words, and the search log file with its header.

namespace salvor {

struct RunContext;

/// Returns the exit status.
int runCopyMode(RunContext& ctx);

}  // namespace salvor
