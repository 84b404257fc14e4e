#pragma once
#include "platform/Platform.h"

namespace salvor {

/// Keys from standard input when it is a terminal. The terminal is switched to
/// non-canonical, non-blocking reads at the first poll, so a run that never
/// asks for a key leaves it alone, and it is restored when the keyboard goes
/// away or a signal ends the program. Without a terminal, or while the run is
/// a background job of its terminal, there is no key.
class PosixKeyboard : public Keyboard {
public:
    PosixKeyboard() = default;
    ~PosixKeyboard() override;
    PosixKeyboard(const PosixKeyboard&) = delete;
    PosixKeyboard& operator=(const PosixKeyboard&) = delete;

    /// The waiting key, 0 when none; a terminal's escape sequence (an arrow
    /// key, say) is no key, so only Esc on its own, or pressed twice, reads as 27.
    int poll() override;

private:
    bool enterRawMode();

    enum class State { untried, raw, unavailable };
    State state_ = State::untried;
};

}  // namespace salvor
