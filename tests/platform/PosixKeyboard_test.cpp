#include "platform/PosixKeyboard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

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
    }
    EXPECT_TRUE(terminal.canonical());
}

}  // namespace
}  // namespace salvor
