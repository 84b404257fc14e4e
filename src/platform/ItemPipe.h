#pragma once
// Items handed to a second thread in the order they are put: the caller fills
// the next slot of a ring and puts it, and goes on while the thread handles
// it. Slots are reused, so an item that holds strings keeps their storage.
// Where no thread can be had, put() handles the item at once.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace salvor {

/// The ring's counters and the thread, whatever the items are.
class PipeCore {
public:
    explicit PipeCore(std::function<void(uint64_t)> handle) : handle_(std::move(handle)) {}
    /// Waits until everything put is handled, then stops the thread.
    ~PipeCore();
    PipeCore(const PipeCore&) = delete;
    PipeCore& operator=(const PipeCore&) = delete;

    /// The number of the next item to be put.
    uint64_t putCount() const { return put_; }
    /// Until fewer than slots items are put and not yet handled.
    void waitForRoom(size_t slots);
    /// Hands item putCount() over, starting the thread with the first one.
    void put();
    /// Until every item put is handled.
    void drain();

private:
    void start();
    void work();
    /// Until an item is put after done, or the pipe stops; false on a stop.
    bool idle(uint64_t done);
    void waitUntilHandled(uint64_t count);

    std::function<void(uint64_t)> handle_;
    uint64_t put_ = 0;  // the caller's own count
    bool started_ = false;
    std::atomic<uint64_t> published_{0};
    std::atomic<uint64_t> handled_{0};
    std::atomic<bool> sleeping_{false};
    std::atomic<uint64_t> awaited_{0};  // the count a sleeping caller waits for; 0: none
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;        // the thread's: an item was put, or the pipe stops
    std::condition_variable handledOne_;  // the caller's: the item it waits for was handled
    std::thread thread_;
};

template <class Item>
class ItemPipe {
public:
    using Handler = std::function<void(Item&)>;

    /// handle runs on the pipe's thread, one item after the other.
    ItemPipe(size_t slots, Handler handle)
        : slots_(std::max<size_t>(slots, 1)), handle_(std::move(handle)),
          core_([this](uint64_t number) { handle_(slots_[number % slots_.size()]); }) {}

    /// The slot to fill for the next put(); waits while the ring is full.
    Item& next() {
        core_.waitForRoom(slots_.size());
        return slots_[core_.putCount() % slots_.size()];
    }
    /// Hands the slot that next() gave over.
    void put() { core_.put(); }
    /// Until every item put is handled: what the handler wrote may then be read.
    void drain() { core_.drain(); }

private:
    std::vector<Item> slots_;
    Handler handle_;
    PipeCore core_;  // last: its thread handles the slots above
};

}  // namespace salvor
