#include "platform/PosixClock.h"

#include <time.h>

namespace salvor {

int64_t PosixClock::milliseconds() {
    struct timespec now {};
    // CLOCK_MONOTONIC cannot fail with a valid pointer; a setting of the wall
    // clock leaves it alone.
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace salvor
