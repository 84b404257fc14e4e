#pragma once
// Where the layers below the program's start-up write their text: code-page
// bytes with CR LF line ends. The application's output implements it, tests
// collect it.

#include <string_view>

namespace salvor {

class LineSink {
public:
    virtual ~LineSink() = default;
    /// The screen and the output log file.
    virtual void printAndLog(std::string_view text) = 0;
    /// The screen only.
    virtual void printScreen(std::string_view text) = 0;
    /// Flush and fsync of the output log file, so that what was found so far
    /// survives a machine that hangs on a bad disk.
    virtual void flushOutputLog() = 0;
    /// True once a write of a log file failed: the run must end.
    virtual bool writeFailed() const = 0;
};

}  // namespace salvor
