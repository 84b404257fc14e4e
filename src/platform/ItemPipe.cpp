#include "platform/ItemPipe.h"

#include <chrono>
#include <system_error>

namespace salvor {

namespace {

// The thread looks for items this long before it sleeps, spinning at first,
// then now and then: a wake costs the caller far more than a look costs this
// thread, and items come in bursts while the caller lists a directory.
constexpr auto SPIN_TIME = std::chrono::microseconds(10);
constexpr auto LOOK_INTERVAL = std::chrono::microseconds(100);
constexpr auto LOOK_TIME = std::chrono::milliseconds(2);
// The caller's spin while it waits for room or the end, before it yields.
constexpr int CALLER_SPINS = 1000;

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

PipeCore::~PipeCore() {
    if (!thread_.joinable()) return;
    drain();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_one();
    thread_.join();
}

void PipeCore::start() {
    started_ = true;
    try {
        thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        // No thread to be had: put() handles each item itself.
    }
}

void PipeCore::waitForRoom(size_t slots) {
    if (put_ >= slots) waitUntilHandled(put_ - slots + 1);
}

void PipeCore::put() {
    if (!started_) start();
    if (!thread_.joinable()) {
        handle_(put_);
        ++put_;
        handled_.store(put_, std::memory_order_release);
        return;
    }
    published_.store(++put_);
    // Sequentially consistent with the thread's own flag and look, so that
    // it never sleeps through an item.
    if (sleeping_.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_one();
    }
}

void PipeCore::drain() { waitUntilHandled(put_); }

void PipeCore::waitUntilHandled(uint64_t count) {
    // The thread is awake while items wait, and each takes it microseconds:
    // a short spin mostly sees them done, and yielding after it lets a thread
    // on the same core run. Past the thread's own look time the caller sleeps,
    // so that a slow or descheduled thread never costs it a core.
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    for (int spins = 0; handled_.load(std::memory_order_acquire) < count; ++spins) {
        if (spins < CALLER_SPINS) {
            cpuRelax();
            continue;
        }
        if (Clock::now() - began < LOOK_TIME) {
            std::this_thread::yield();
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        awaited_.store(count);
        handledOne_.wait(lock, [&] { return handled_.load() >= count; });
        awaited_.store(0);
        return;
    }
}

void PipeCore::work() {
    uint64_t done = 0;
    while (true) {
        const uint64_t available = published_.load(std::memory_order_acquire);
        while (done < available) {
            handle_(done);
            // Sequentially consistent with the caller's flag and look, so
            // that it never sleeps through the item it waits for.
            handled_.store(++done);
            const uint64_t awaited = awaited_.load();
            if (awaited != 0 && done >= awaited) {
                std::lock_guard<std::mutex> lock(mutex_);
                handledOne_.notify_one();
            }
        }
        if (!idle(done)) return;
    }
}

bool PipeCore::idle(uint64_t done) {
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    auto waiting = [&] { return published_.load(std::memory_order_acquire) == done && !stopping_.load(); };
    while (waiting() && Clock::now() - began < SPIN_TIME) cpuRelax();
    while (waiting() && Clock::now() - began < LOOK_TIME) std::this_thread::sleep_for(LOOK_INTERVAL);
    if (waiting()) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleeping_.store(true);
        wake_.wait(lock, [&] { return published_.load() != done || stopping_.load(); });
        sleeping_.store(false);
    }
    return published_.load(std::memory_order_acquire) != done || !stopping_.load();
}

}  // namespace salvor
