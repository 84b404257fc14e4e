#include "platform/PosixStopSignals.h"

#include <atomic>

namespace salvor {

namespace {

// The one thing a handler may do safely: a lock-free store.
std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onStopSignal(int) { stopFlag.store(true, std::memory_order_relaxed); }

}  // namespace

// SA_RESETHAND gives the signal its default back once it came, so a second
// one ends the program at once; SA_RESTART keeps the reads and writes going.
void PosixStopSignals::catchSignals() {
    if (caught_) return;
    stopFlag.store(false, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, &previousInterrupt_);
    ::sigaction(SIGTERM, &action, &previousTerminate_);
    caught_ = true;
}

void PosixStopSignals::release() {
    if (!caught_) return;
    ::sigaction(SIGINT, &previousInterrupt_, nullptr);
    ::sigaction(SIGTERM, &previousTerminate_, nullptr);
    caught_ = false;
}

bool PosixStopSignals::stopRequested() const { return stopFlag.load(std::memory_order_relaxed); }

}  // namespace salvor
