#pragma once
// Runs a program as a child process for tests that drive tools and the built
// salvor binary from outside: arguments without a shell, chosen environment
// additions, a working directory and a time limit.

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace salvor::test {

struct ChildResult {
    bool started = false;
    bool timedOut = false;
    int exitStatus = -1;  // -1 when the child did not exit on its own
    int signal = 0;       // the signal that ended it, 0 when none
    std::string output;   // standard output and standard error together
};

struct ChildOptions {
    std::map<std::string, std::string> env;  // added to (or replacing in) this process's environment
    std::vector<std::string> unsetEnv;
    std::string workingDirectory;            // empty: this process's
    std::chrono::milliseconds timeout{std::chrono::seconds(120)};
    /// Standard output is a pseudo-terminal, so a program that buffers for
    /// pipes writes each line at once.
    bool terminal = false;
    /// When set, the child is killed with SIGKILL as soon as its output holds
    /// this text.
    std::optional<std::string> killWhenOutputHas;
    /// When set, the largest file the child may write (RLIMIT_FSIZE), in bytes.
    std::optional<uint64_t> fileSizeLimit;
    /// When set, asked about once a millisecond while the child runs, with
    /// its output so far; the first time it answers true, the child gets
    /// signal, once.
    std::function<bool(const std::string& output)> signalWhen;
    int signal = SIGINT;
};

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace salvor::test
