#pragma once
// The life of the output log file and the summary file: the checks before a
// run, their opening, and the end sequence that reports them.

namespace salvor {

struct RunContext;

/// Whether the output log gets a twin: a search's log does, locate's table
/// has nothing a twin could hold.
enum class LogTwin { withTwin, none };

/// Checks both named files (a new name must not exist, a "+" name must), then
/// opens the output log file and prints the banner block. False, with the
/// messages shown on the screen, when the run must end with status 1.
bool prepareLogFiles(RunContext& ctx, LogTwin twin = LogTwin::withTwin);

/// Opens the summary file when one is named. A failure is reported through
/// printAndLog and the run goes on without it.
void openSummaryFile(RunContext& ctx);

/// What the run asked to be done at its end (RunContext::atRunEnd), once.
void closeAtRunEnd(RunContext& ctx);

/// Closes the run first (closeAtRunEnd), releases extended memory, writes out
/// and closes the log files, reports them on the screen and returns the exit
/// status: 1 when a write failed.
int finishRun(RunContext& ctx, int status);

}  // namespace salvor
