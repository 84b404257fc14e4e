/*
 * Starts a program with fork and exec and gathers everything it writes until its output ends, then
 * reaps it. The parent makes one channel, a pipe or a pseudo-terminal; the child puts its end on
 * both standard output and standard error, while the parent reads the other end under a deadline
 * and may send signals on the way. Output is drained before the wait for the exit status, since a
 * child blocked on a full channel would never exit.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace salvor::test {

namespace {

struct OutputChannel {
    int readEnd = -1;
    int childEnd = -1;
};

bool openPipe(OutputChannel& channel) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    channel.readEnd = fds[0];
    channel.childEnd = fds[1];
    return true;
}

// Raw mode is set on the child's side before the fork, so output processing does not turn each
// "\n" into "\r\n". O_NOCTTY keeps the terminal from becoming this process's controlling one.
bool openTerminal(OutputChannel& channel) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return false;
    }
    const char* name = ::ptsname(master);
    int slave = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        ::close(master);
        return false;
    }
    termios raw{};
    if (::tcgetattr(slave, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
    }
    channel.readEnd = master;
    channel.childEnd = slave;
    return true;
}

[[noreturn]] void becomeChild(const std::vector<std::string>& argv, const ChildOptions& options, OutputChannel channel) {
    ::close(channel.readEnd);
    ::setsid();
    // Reads from standard input meet end of file at once instead of waiting on the caller's
    // terminal.
    int nullInput = ::open("/dev/null", O_RDONLY);
    if (nullInput >= 0) ::dup2(nullInput, STDIN_FILENO);
    ::dup2(channel.childEnd, STDOUT_FILENO);
    ::dup2(channel.childEnd, STDERR_FILENO);
    // Past the fork, failures can be told only through the exit status: 126 for setup, 127 when
    // execvp returns.
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) ::_exit(126);
    for (const std::string& name : options.unsetEnv) ::unsetenv(name.c_str());
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (options.fileSizeLimit) {
        const rlimit limit{rlim_t(*options.fileSizeLimit), rlim_t(*options.fileSizeLimit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

void collectOutput(pid_t child, int fd, const ChildOptions& options, ChildResult& result) {
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool killed = false;
    bool signalled = false;
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (!killed) ::kill(child, SIGKILL);
            result.timedOut = !killed;
            killed = true;
            // The time left is zero or negative here, and a negative wait would make poll block
            // without limit.
            left = std::chrono::milliseconds(1000);
        }
        if (options.signalWhen && !signalled && !killed) {
            if (options.signalWhen(result.output)) {
                ::kill(child, options.signal);
                signalled = true;
            } else {
                // The short wait brings the loop back to ask signalWhen again even when no output
                // arrives.
                left = std::chrono::milliseconds(1);
            }
        }
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of the pipe, or EIO once the terminal's last writer is gone
        result.output.append(buffer, size_t(n));
        // The whole output is searched, so a text split between two reads is still found.
        if (!killed && options.killWhenOutputHas && result.output.find(*options.killWhenOutputHas) != std::string::npos) {
            ::kill(child, SIGKILL);
            killed = true;
        }
    }
}

}  // namespace

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    ChildResult result;
    if (argv.empty()) return result;
    OutputChannel channel;
    if (!(options.terminal ? openTerminal(channel) : openPipe(channel))) return result;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(channel.readEnd);
        ::close(channel.childEnd);
        return result;
    }
    if (child == 0) becomeChild(argv, options, channel);
    // This means only that the fork succeeded. The parent's copy of the child's end must be closed
    // before reading, or the pipe would never report its end.
    result.started = true;
    ::close(channel.childEnd);
    collectOutput(child, channel.readEnd, options, result);
    ::close(channel.readEnd);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves exitStatus at -1.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace salvor::test
