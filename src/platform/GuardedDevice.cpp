/*
 * Passes reads on to the device and remembers failed ones as merged byte runs, which later large
 * reads are held against. The mutex guards the runs and is not held during a device read, so
 * threads can read at once.
 */
#include "platform/GuardedDevice.h"

#include <algorithm>
#include <iterator>

namespace salvor {

bool GuardedDevice::readAt(int64_t offset, std::span<uint8_t> out) {
    const auto length = int64_t(out.size());
    // A single sector is let through even beside a failure, so the good sectors there stay within
    // reach.
    if (length > int64_t(SECTOR_SIZE) && nearFailure(offset, length)) return false;
    const bool read = device_.readAt(offset, out);
    bytesRead_.fetch_add(length, std::memory_order_relaxed);
    if (!read) listFailure(offset, length);
    return read;
}

bool GuardedDevice::nearFailure(int64_t offset, int64_t length) const {
    if (!anyFailure_.load(std::memory_order_acquire)) return false;
    const int64_t from = offset - NEAR_BYTES, to = offset + length + NEAR_BYTES;
    std::lock_guard<std::mutex> lock(mutex_);
    // The first run that ends after from, if it begins before to.
    auto run = failures_.upper_bound(from);
    // The run before may start at or before from and still reach past it.
    if (run != failures_.begin() && std::prev(run)->second > from) --run;
    return run != failures_.end() && run->first < to && run->second > from;
}

void GuardedDevice::listFailure(int64_t offset, int64_t length) {
    int64_t start = offset, end = offset + length;
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs that overlap or touch the new one merge with it.
    auto run = failures_.upper_bound(start);
    // With [0,512) listed, a failure of [512,1024) leaves one run, [0,1024).
    if (run != failures_.begin() && std::prev(run)->second >= start) --run;
    while (run != failures_.end() && run->first <= end) {
        start = std::min(start, run->first);
        end = std::max(end, run->second);
        run = failures_.erase(run);
    }
    failures_.emplace(start, end);
    // Set after the run is listed, so a thread that sees the flag finds the run under the lock.
    anyFailure_.store(true, std::memory_order_release);
}

}  // namespace salvor
