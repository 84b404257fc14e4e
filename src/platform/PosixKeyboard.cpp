#include "platform/PosixKeyboard.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace salvor {

namespace {

constexpr int ESC = 27;
constexpr size_t KEY_BUFFER = 16;
constexpr int RESTORING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler can reach only static storage; one terminal per process.
struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;

/// A job in the background of its controlling terminal is stopped when it
/// changes the terminal's settings or reads from it; a terminal that is not
/// the controlling one has no foreground to leave.
bool inBackground() {
    pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground != -1 && foreground != ::getpgrp();
}

void restoreTerminal() {
    // In the background the shell owns the terminal and sets it for itself.
    if (terminalChanged == 0 || inBackground()) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalChanged = 0;
}

/// Gives the user back an echoing terminal, then ends as the signal would have.
void restoreAndResignal(int signalNumber) {
    restoreTerminal();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void installRestoringHandlers() {
    for (int signalNumber : RESTORING_SIGNALS) {
        struct sigaction action {};
        action.sa_handler = restoreAndResignal;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        ::sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;  // keep what the caller chose (nohup)
        ::sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace

PosixKeyboard::~PosixKeyboard() { restoreTerminal(); }

bool PosixKeyboard::enterRawMode() {
    if (::isatty(STDIN_FILENO) != 1) return false;
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return false;
    struct termios raw = savedTerminal;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;  // a read returns at once, with or without a key
    raw.c_cc[VTIME] = 0;
    installRestoringHandlers();
    terminalChanged = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        terminalChanged = 0;
        return false;
    }
    return true;
}

int PosixKeyboard::poll() {
    if (inBackground()) return 0;
    if (state_ == State::untried) state_ = enterRawMode() ? State::raw : State::unavailable;
    if (state_ != State::raw) return 0;
    unsigned char keys[KEY_BUFFER];
    ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
    if (n <= 0) return 0;
    // Esc with more bytes behind it is a key's escape sequence, unless those
    // bytes begin with another Esc: the key pressed twice.
    if (keys[0] == ESC && n > 1 && keys[1] != ESC) return 0;
    return keys[0];
}

}  // namespace salvor
