/*
 * Shows how far the pass has come by rewriting one screen line, at most once per INTERVAL_MS.
 * passed() pads and remembers the widest text, and finish() uses that width to wipe the line.
 */
#include "app/LocateProgressLine.h"

#include <algorithm>

namespace salvor {

namespace {

constexpr int64_t SECTORS_PER_MB = 2048;

}  // namespace

std::string locateProgressText(int64_t sectorsDone, int64_t sectorsTotal) {
    // An empty total counts as done, which also avoids a division by zero. For 1024000 of 4096000
    // sectors the text says 25% (500 of 2000 MB).
    int64_t percent = sectorsTotal > 0 ? sectorsDone * 100 / sectorsTotal : 100;
    return "Locating: " + std::to_string(percent) + "% (" + std::to_string(sectorsDone / SECTORS_PER_MB) + " of " +
           std::to_string(sectorsTotal / SECTORS_PER_MB) + " MB)";
}

void LocateProgressLine::passed(int64_t sectorsDone, int64_t sectorsTotal) {
    if (!shown_) return;
    int64_t now = clock_.milliseconds();
    if (written_ && now - lastWritten_ < INTERVAL_MS) return;
    std::string text = locateProgressText(sectorsDone, sectorsTotal);
    // Blanks over what is left of a longer line before.
    size_t width = text.size();
    text.append(width_ > width ? width_ - width : 0, ' ');
    out_.printScreen("\r" + text);
    width_ = std::max(width_, width);
    written_ = true;
    lastWritten_ = now;
}

void LocateProgressLine::finish() {
    if (!written_) return;
    // A carriage return, width_ blanks, and another carriage return.
    std::string blank(width_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    out_.printScreen(blank);
    written_ = false;
    width_ = 0;
}

}  // namespace salvor
