#include "platform/PosixConsole.h"

#include <cerrno>
#include <unistd.h>

namespace salvor {

namespace {

constexpr int MAX_INTERRUPTED_WRITES = 100;

/// A screen that cannot be written to (a closed pipe) loses the text; the run
/// itself goes on, as it would with a DOS screen nobody watches.
void writeAll(const std::string& text) {
    size_t done = 0;
    int interrupted = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR && ++interrupted < MAX_INTERRUPTED_WRITES) {
            continue;
        } else {
            return;
        }
    }
}

}  // namespace

PosixConsole::PosixConsole() : terminal_(::isatty(STDOUT_FILENO) == 1) {}

PosixConsole::~PosixConsole() { flush(); }

void PosixConsole::write(std::string_view utf8) {
    buffer_.append(utf8);
    if (terminal_ || buffer_.size() >= BUFFER_LIMIT) flush();
}

void PosixConsole::flush() {
    if (buffer_.empty()) return;
    writeAll(buffer_);
    buffer_.clear();
}

}  // namespace salvor
