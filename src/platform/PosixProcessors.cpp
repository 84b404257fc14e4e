#include "platform/PosixProcessors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace salvor {

int PosixProcessors::usable() {
    // The mask is sized for the machine's processors; a kernel built for more
    // refuses a mask smaller than its own (EINVAL), so the mask grows until it fits.
    for (size_t count = std::max<size_t>(std::thread::hardware_concurrency(), 64); count <= 65536; count *= 2) {
        cpu_set_t* mask = CPU_ALLOC(count);
        if (mask == nullptr) break;
        const size_t bytes = CPU_ALLOC_SIZE(count);
        const bool asked = ::sched_getaffinity(0, bytes, mask) == 0;
        const int error = errno;
        const int got = asked ? CPU_COUNT_S(bytes, mask) : 0;
        CPU_FREE(mask);
        if (got > 0) return got;
        if (asked || error != EINVAL) break;
    }
    // Without an answer, what the machine has, and never fewer than one.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace salvor
