/*
 * Reads std::chrono::steady_clock and drops the fraction, so 1999 microseconds give 1.
 */
#include "platform/PosixClock.h"

#include <chrono>

namespace salvor {

int64_t PosixClock::milliseconds() {
    auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
}

}  // namespace salvor
