#include "platform/PosixProcessors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace salvor {
namespace {

std::vector<int> allowedProcessors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
    }
    return cpus;
}

// What taskset does to a process: on a thread of its own, so the test's
// other threads keep every processor.
TEST(PosixProcessors, CountsTheProcessorsTheAffinityAllows) {
    const std::vector<int> cpus = allowedProcessors();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(PosixProcessors().usable(), int(cpus.size()));
    for (size_t allowed : {size_t(1), size_t(2)}) {
        if (allowed > cpus.size()) continue;
        int seen = 0;
        std::thread narrowed([&] {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (size_t i = 0; i < allowed; ++i) CPU_SET(cpus[i], &mask);
            if (::sched_setaffinity(0, sizeof mask, &mask) == 0) seen = PosixProcessors().usable();
        });
        narrowed.join();
        EXPECT_EQ(seen, int(allowed));
    }
}

}  // namespace
}  // namespace salvor
