#pragma once
// The steps search mode and copy mode share, from the serial check to the run.

namespace salvor {

struct RunContext;

/// Returns the exit status.
int runSharedContinuation(RunContext& ctx);

}  // namespace salvor
