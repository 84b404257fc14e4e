#pragma once
// A watchdog for tests of threads: a hang must fail the test program, not
// stall the suite.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace salvor::test {

/// Ends the test program when its scope is not left in time: a hang must
/// fail the test, not stall the suite.
class FailIfHung {
public:
    FailIfHung(const char* what, std::chrono::seconds limit)
        : watchdog_([this, what, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [&] { return left_; })) {
                  std::fprintf(stderr, "%s never returned\n", what);
                  std::_Exit(1);
              }
          }) {}
    ~FailIfHung() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            left_ = true;
        }
        done_.notify_one();
        watchdog_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool left_ = false;
    std::thread watchdog_;  // last: it starts once the rest is set up
};

}  // namespace salvor::test
