/*
 * Cuts a file into lines from a buffer that is refilled whenever it has been used up. A line may
 * span several refills, so next() gathers its pieces in the caller's string until an LF or the end
 * of the file.
 */
#include "app/LineReader.h"

#include <algorithm>

namespace salvor {

LineReader::LineReader(InputFile& file, size_t bufferBytes) : file_(file), buffer_(std::max<size_t>(bufferBytes, 1)) {}

bool LineReader::next(std::string& line) {
    line.clear();
    bool sawAny = false;
    for (;;) {
        if (at_ == end_ && !refill()) break;
        sawAny = true;
        const uint8_t* start = buffer_.data() + at_;
        const uint8_t* stop = buffer_.data() + end_;
        const uint8_t* lf = std::find(start, stop, uint8_t('\n'));
        size_t room = MAX_LINE_BYTES - line.size();
        line.append(reinterpret_cast<const char*>(start), std::min(static_cast<size_t>(lf - start), room));
        at_ = static_cast<size_t>(lf - buffer_.data());
        if (lf != stop) {
            ++at_;
            // The CR is looked for in the gathered line, not in the buffer, since it may have been
            // the last byte before a refill.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
    }
    // A last line without LF is returned once; the call after it sees no bytes and returns false.
    // After a read error the partial line is not reported as a line.
    return sawAny && !failed_;
}

bool LineReader::refill() {
    if (atEnd_) return false;
    int64_t got = file_.read(buffer_);
    if (got <= 0) {
        atEnd_ = true;
        failed_ = got < 0;
        return false;
    }
    at_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
}

}  // namespace salvor
