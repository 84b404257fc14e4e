#pragma once
// The run that a search and a copy share up to the column heads, and the
// search itself: one pass of the directory engine over the partition, then
// the summary.

namespace salvor {

struct RunContext;

/// Layout, FAT source, summary file, header, damage lines and column heads;
/// then the search or the copy run. Returns the exit status.
int layOutAndRun(RunContext& ctx);

/// The scan of the whole cluster range (or of the COPYFILES directory) and
/// its summary. Returns the exit status.
int runSearch(RunContext& ctx);

}  // namespace salvor
