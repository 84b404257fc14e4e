#pragma once
// The screen line of the pass over the disk, "Locating: P% (M of T MB)",
// rewritten in place a few times a second. It is for a user who watches: a
// screen that is a file or a pipe gets none, and no log file ever does.

#include <cstdint>
#include <string>

#include "app/Output.h"
#include "locate/LocatePass.h"
#include "platform/Platform.h"

namespace salvor {

class LocateProgressLine : public PassProgress {
public:
    static constexpr int64_t INTERVAL_MS = 250;

    LocateProgressLine(Output& out, const Console& console, Clock& clock)
        : out_(out), clock_(clock), shown_(console.isTerminal()) {}

    void passed(int64_t sectorsDone, int64_t sectorsTotal) override;
    /// Clears the line, so that what follows begins at the left edge.
    void finish();

private:
    Output& out_;
    Clock& clock_;
    bool shown_;  // the screen is a terminal
    bool written_ = false;
    int64_t lastWritten_ = 0;
    size_t width_ = 0;
};

/// "Locating: P% (M of T MB)".
std::string locateProgressText(int64_t sectorsDone, int64_t sectorsTotal);

}  // namespace salvor
