#pragma once
// Lines of a text file read through a large buffer: search log files reach
// hundreds of megabytes and are read line by line.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace salvor {

class LineReader {
public:
    /// A line longer than this is cut; the rest up to its LF is passed over.
    static constexpr size_t MAX_LINE_BYTES = 32 * 1024;

    explicit LineReader(InputFile& file, size_t bufferBytes = 64 * 1024);

    /// The next line without its LF and a CR before it. A last line without
    /// LF counts as a line. False at the end of the file or on a read error.
    bool next(std::string& line);
    /// True when the file could not be read; next() then returns false.
    bool failed() const { return failed_; }

private:
    bool refill();

    InputFile& file_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0;
    size_t end_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

}  // namespace salvor
