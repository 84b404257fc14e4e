#pragma once
#include <string>

#include "platform/Platform.h"

namespace salvor {

/// Standard output. A search prints a line per directory entry, so output to a
/// file or pipe is buffered in large blocks; a terminal gets each text at once,
/// because the user watches a run that may wait long on a failing disk.
class PosixConsole : public Console {
public:
    PosixConsole();
    ~PosixConsole() override;
    PosixConsole(const PosixConsole&) = delete;
    PosixConsole& operator=(const PosixConsole&) = delete;

    void write(std::string_view utf8) override;
    void flush() override;
    bool isTerminal() const override { return terminal_; }

private:
    static constexpr size_t BUFFER_LIMIT = 64 * 1024;
    std::string buffer_;
    bool terminal_;
};

}  // namespace salvor
