#include "platform/PosixKeyboard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace salvor {
namespace {

constexpr int ESC = 27;

/// Standard input replaced by another descriptor for the length of a test.
class StandardInputSwap {
public:
    explicit StandardInputSwap(int replacement) : saved_(::dup(STDIN_FILENO)) { ::dup2(replacement, STDIN_FILENO); }
    ~StandardInputSwap() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

/// A pseudo-terminal: the test types on the master, the keyboard reads the slave.
struct PseudoTerminal {
    int master = -1, slave = -1;
    PseudoTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    void type(const std::string& keys) const { ASSERT_EQ(::write(master, keys.data(), keys.size()), ssize_t(keys.size())); }
    bool canonical() const {
        struct termios settings {};
        ::tcgetattr(slave, &settings);
        return (settings.c_lflag & ICANON) != 0;
    }
};

/// Polls until a key arrives, for the pty to pass the bytes on; bounded.
int nextKey(PosixKeyboard& keyboard) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (int key = keyboard.poll()) return key;
        ::usleep(5000);
    }
    return 0;
}

TEST(PosixKeyboard, WithoutATerminalThereIsNoKey) {
    int devNull = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);
    StandardInputSwap swap(devNull);
    PosixKeyboard keyboard;
    EXPECT_EQ(keyboard.poll(), 0);
    EXPECT_EQ(keyboard.poll(), 0);
    ::close(devNull);
}

TEST(PosixKeyboard, ReadsSingleKeysFromATerminalAndRestoresIt) {
    PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    StandardInputSwap swap(terminal.slave);
    ASSERT_TRUE(terminal.canonical());
    {
        PosixKeyboard keyboard;
        EXPECT_EQ(keyboard.poll(), 0);  // nothing typed yet, and no wait for a line
        EXPECT_FALSE(terminal.canonical());

        terminal.type("\x1b");
        EXPECT_EQ(nextKey(keyboard), ESC);
        terminal.type("q");
        EXPECT_EQ(nextKey(keyboard), 'q');
        terminal.type("\x1b[A");  // an arrow key is no Esc
        ::usleep(20000);
        EXPECT_EQ(keyboard.poll(), 0);
        terminal.type("\x1b\x1b");  // Esc pressed twice between two polls is still Esc
        ::usleep(20000);
        EXPECT_EQ(keyboard.poll(), ESC);
    }
    EXPECT_TRUE(terminal.canonical());
}

/// How a child that polls the keyboard from a background job ended.
enum class BackgroundPoll { noKey, key, stopped, setupFailed };

/// In a new session whose controlling terminal is the pty, a process group
/// other than the foreground one polls the keyboard: a background job.
BackgroundPoll pollFromABackgroundJob(const PseudoTerminal& terminal) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::setsid() < 0 || ::ioctl(terminal.slave, TIOCSCTTY, 0) != 0) ::_exit(3);
        ::dup2(terminal.slave, STDIN_FILENO);
        pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            PosixKeyboard keyboard;
            int key = keyboard.poll();
            ::_exit(key == 0 ? 0 : 1);
        }
        ::setpgid(job, job);
        int status = 0;
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (::waitpid(job, &status, WNOHANG | WUNTRACED) == job) {
                if (WIFSTOPPED(status)) break;
                ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
            }
            ::usleep(5000);
        }
        ::kill(job, SIGKILL);
        ::waitpid(job, &status, 0);
        ::_exit(2);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return BackgroundPoll::setupFailed;
    const BackgroundPoll outcomes[] = {BackgroundPoll::noKey, BackgroundPoll::key, BackgroundPoll::stopped,
                                       BackgroundPoll::setupFailed};
    return outcomes[std::min(WEXITSTATUS(status), 3)];
}

TEST(PosixKeyboard, ABackgroundJobIsNotStoppedForTheTerminal) {
    PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    terminal.type("\x1b");
    ::usleep(20000);
    // The job may not take the terminal from the foreground: a change of its
    // settings or a read would stop the job until the user brings it back.
    EXPECT_EQ(pollFromABackgroundJob(terminal), BackgroundPoll::noKey);
    EXPECT_TRUE(terminal.canonical());
}

}  // namespace
}  // namespace salvor
