#pragma once
// The end of every copy run and every COPYFILES search, whatever ends it: the
// closing block of what came back, on the screen and in the copy run's own
// log, and the copy run's report, salvor-report.txt in its start directory.

#include <string>
#include <vector>

#include "app/CopyTally.h"
#include "platform/Platform.h"

namespace salvor {

struct RunContext;

/// The closing block's lines, without line ends; PARTIAL adds its count.
std::vector<std::string> closingBlockLines(const CopyTotals& totals, bool partialGiven);

/// The report's text: a head line, the tally's lines, an empty line and the
/// closing block, UTF-8 with LF.
std::string reportText(const CopyTally& tally, bool partialGiven);

/// Ends a copy run: writes the report into start under the first free of
/// salvor-report.txt, salvor-report.001.txt ... .999, then shows the closing block
/// and where the report is on the screen and in the log. Without start (a
/// COPYFILES search) the block goes to the screen alone and no report is made.
void closeCopyRun(RunContext& ctx, const CopyTally& tally, DirectoryHandle* start);

/// While it lives, the run's end (finishRun) first closes the copy run.
class CopyRunEnd {
public:
    CopyRunEnd(RunContext& ctx, const CopyTally& tally, DirectoryHandle* start);
    ~CopyRunEnd();
    CopyRunEnd(const CopyRunEnd&) = delete;
    CopyRunEnd& operator=(const CopyRunEnd&) = delete;

private:
    RunContext& ctx_;
};

}  // namespace salvor
