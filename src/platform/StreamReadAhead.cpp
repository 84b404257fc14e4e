#include "platform/StreamReadAhead.h"

#include <algorithm>
#include <system_error>

namespace salvor {

StreamReadAhead::StreamReadAhead(BlockDevice& device, int64_t diskBytes, int depth, int workers)
    : device_(device), diskBytes_(diskBytes), slots_(size_t(std::max(depth, 1))) {
    try {
        for (int i = 0; i < std::max(workers, 1); ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: those started read ahead; with none every
        // read is done on the caller's thread, as without read-ahead.
    }
}

StreamReadAhead::~StreamReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workToDo_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool StreamReadAhead::take(const ReadLane& lane, int64_t index, ReadBytes& bytes, LaneRead& read) {
    if (!running() || lane.stride <= 0 || lane.length <= 0 || lane.start < 0) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    if (lane != lane_) startLane(lane);
    if (!withinDisk(index)) return false;
    Slot* found = slotFor(index);
    // The read the worker does first is worth waiting for too. Rather than
    // wait, the caller reads what the worker has not begun: behind the
    // worker, two threads copy from the kernel instead of one.
    if ((found != nullptr && found->state != SlotState::done) || (found == nullptr && index == next_)) {
        // The window starts at the read waited for, so no thread reads over
        // its slot: after a jump back it may lie outside the old window.
        moveWindow(index);
        waitedIndex_ = index;
        while (true) {
            found = slotFor(index);
            if (found != nullptr && found->state == SlotState::done) break;
            size_t slot = 0;
            int64_t other = 0;
            if (nextToRead(slot, other)) {
                readInto(lock, slot, other);
                continue;
            }
            callerWaiting_ = true;
            readDone_.wait(lock);
            callerWaiting_ = false;
        }
    }
    if (found != nullptr) {
        bytes.swap(found->bytes);
        read = found->read;
        found->state = SlotState::empty;
        found->index = -1;
    }
    moveWindow(index + 1);
    ++takenSinceWake_;
    if (found == nullptr) jumped_ = true;
    // A jump away from the window needs the worker at once.
    const bool wake = workersAsleep_ > 0 && (found == nullptr || takenSinceWake_ * 2 >= int(slots_.size()));
    lock.unlock();
    if (wake) workToDo_.notify_all();
    return found != nullptr;
}

bool StreamReadAhead::peek(const ReadLane& lane, int64_t index, ReadBytes& bytes, LaneRead& read) {
    if (!running()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (lane != lane_ || !withinDisk(index)) return false;
    const Slot* slot = slotFor(index);
    if (slot == nullptr || slot->state != SlotState::done) return false;
    bytes.assign(slot->bytes.begin(), slot->bytes.end());
    read = slot->read;
    return true;
}

void StreamReadAhead::setFollowUp(FollowUpRule rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    followUp_ = std::move(rule);
}

void StreamReadAhead::startLane(const ReadLane& lane) {
    lane_ = lane;
    ++laneGeneration_;
    next_ = -1;
    begunTo_ = -1;
}

void StreamReadAhead::moveWindow(int64_t start) {
    // Back over reads whose slots later ones may have taken: none is known begun.
    if (start < next_) begunTo_ = start;
    next_ = start;
}

int64_t StreamReadAhead::bytesRead() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytesRead_;
}

void StreamReadAhead::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        size_t slot = 0;
        int64_t index = 0;
        if (!stopping_ && !nextToRead(slot, index)) {
            if (callerWaiting_) readDone_.notify_one();
            waitForWork(lock, slot, index);
        }
        if (stopping_) return;
        readInto(lock, slot, index);
        if (callerWaiting_ && (slots_[slot].lane != laneGeneration_ || index == waitedIndex_)) readDone_.notify_one();
    }
}

void StreamReadAhead::waitForWork(std::unique_lock<std::mutex>& lock, size_t& slot, int64_t& index) {
    takenSinceWake_ = 0;
    jumped_ = false;
    // Looks again now and then before it sleeps: a wake costs the caller far
    // more than a look costs this thread, and the caller frees the window
    // soon while a scan goes on.
    for (int look = 0; look < LOOKS_BEFORE_SLEEP; ++look) {
        workToDo_.wait_for(lock, LOOK_INTERVAL);
        if (stopping_) return;
        const bool worthIt = jumped_ || takenSinceWake_ * 2 >= int(slots_.size());
        if (worthIt && nextToRead(slot, index)) return;
    }
    ++workersAsleep_;
    workToDo_.wait(lock, [&] { return stopping_ || nextToRead(slot, index); });
    --workersAsleep_;
}

void StreamReadAhead::readInto(std::unique_lock<std::mutex>& lock, size_t slot, int64_t index) {
    Slot& target = slots_[slot];
    target.state = SlotState::reading;
    target.index = index;
    target.lane = laneGeneration_;
    const int64_t offset = offsetOf(index);
    const int64_t length = std::min(lane_.length, diskBytes_ - offset);
    const int64_t followUp = followUpBytes(index, length);
    // A copy: the rule may be replaced while the lock is let go.
    const FollowUpRule rule = followUp > 0 ? followUp_ : FollowUpRule();
    ReadBytes bytes = std::move(target.bytes);
    lock.unlock();
    bytes.resize(size_t(length));
    LaneRead read;
    read.whole = device_.readAt(offset, bytes);
    if (read.whole && rule && rule(std::span<const uint8_t>(bytes))) {
        bytes.resize(size_t(length + followUp));
        read.followUpBytes = followUp;
        read.followUpWhole = device_.readAt(offset + length, std::span<uint8_t>(bytes).subspan(size_t(length)));
    }
    lock.lock();
    bytesRead_ += length + read.followUpBytes;
    target.bytes = std::move(bytes);
    target.read = read;
    target.state = SlotState::done;
}

int64_t StreamReadAhead::followUpBytes(int64_t index, int64_t length) const {
    if (!followUp_ || lane_.stride > FOLLOW_UP_MAX_BYTES) return 0;
    const int64_t end = std::min(offsetOf(index) + lane_.stride, diskBytes_);
    return std::max<int64_t>(0, end - (offsetOf(index) + length));
}

bool StreamReadAhead::nextToRead(size_t& slot, int64_t& index) {
    if (next_ < 0) return false;
    // Read c can only ever sit in slot c mod the slot count, so a slot whose
    // read left the window, or belongs to an earlier lane, is read over. The
    // look starts past the reads known begun: with a full window it would
    // otherwise pass them all, under the lock, for every read.
    bool unbroken = true;  // every read from the window's start to here is begun
    for (int64_t candidate = std::max(next_, begunTo_); candidate < next_ + int64_t(slots_.size()); ++candidate) {
        if (!withinDisk(candidate)) return false;
        const size_t k = size_t(candidate % int64_t(slots_.size()));
        const bool begun = slotFor(candidate) != nullptr;
        // Being read: this read by another thread, or an earlier one whose slot cannot be had yet.
        if (begun || slots_[k].state == SlotState::reading) {
            unbroken = unbroken && begun;
            if (unbroken) begunTo_ = candidate + 1;
            continue;
        }
        slot = k;
        index = candidate;
        return true;
    }
    return false;
}

StreamReadAhead::Slot* StreamReadAhead::slotFor(int64_t index) {
    Slot& slot = slots_[size_t(index % int64_t(slots_.size()))];
    const bool held = slot.state != SlotState::empty && slot.index == index && slot.lane == laneGeneration_;
    return held ? &slot : nullptr;
}

}  // namespace salvor
