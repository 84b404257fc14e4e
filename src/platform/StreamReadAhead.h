#pragma once
// A worker thread that reads ahead of a stream of reads, so that the kernel's
// copy of the image overlaps the work done on what was read before. The
// stream is a lane of evenly spaced reads: the whole blocks of a scan of
// small clusters, or the head sectors of a scan of large ones. It reads only
// what a read on the caller's thread would: the same bytes at the same
// offsets; a read that fails is handed over as failed, for the caller to
// treat as it treats its own failures.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/ReadBytes.h"

namespace salvor {

/// Read i of a lane: length bytes at start + i × stride, cut at the disk's end.
struct ReadLane {
    int64_t start = 0;
    int64_t stride = 0;
    int64_t length = 0;
    bool operator==(const ReadLane&) const = default;
};

class StreamReadAhead {
public:
    /// depth reads after the last one taken are read ahead; the device must
    /// allow reads from two threads at once.
    StreamReadAhead(BlockDevice& device, int64_t diskBytes, int depth);
    ~StreamReadAhead();
    StreamReadAhead(const StreamReadAhead&) = delete;
    StreamReadAhead& operator=(const StreamReadAhead&) = delete;

    /// Whether the worker thread runs; without it take() never has a read.
    bool running() const { return worker_.joinable(); }

    /// Read index of the lane, if it was read ahead: its bytes are swapped
    /// into bytes and whole tells whether the read succeeded. Either way the
    /// reads after index are read ahead from now on; another lane than the
    /// last one starts afresh.
    bool take(const ReadLane& lane, int64_t index, ReadBytes& bytes, bool& whole);

    /// Read index of the lane if it is held, copied into out (of its length),
    /// leaving the window where it is: a read between the stream's own.
    bool peek(const ReadLane& lane, int64_t index, std::span<uint8_t> out, bool& whole);

    /// Bytes the worker has asked of the device so far.
    int64_t bytesRead();

private:
    enum class SlotState { empty, reading, done };
    struct Slot {
        SlotState state = SlotState::empty;
        int64_t index = -1;
        uint64_t lane = 0;  // the lane's generation
        bool whole = false;
        ReadBytes bytes;
    };
    void work();
    /// Reads read index of the lane into the slot, the lock let go meanwhile.
    void readInto(std::unique_lock<std::mutex>& lock, size_t slot, int64_t index);
    /// A slot to read into, and the read; false when the window is full.
    bool nextToRead(size_t& slot, int64_t& index);
    /// The slot that holds or reads read index of the current lane, or null.
    Slot* slotFor(int64_t index);
    int64_t offsetOf(int64_t index) const { return lane_.start + index * lane_.stride; }
    bool withinDisk(int64_t index) const { return index >= 0 && offsetOf(index) < diskBytes_; }
    void startLane(const ReadLane& lane);

    BlockDevice& device_;
    int64_t diskBytes_;
    std::mutex mutex_;
    // Each side wakes the other only when it waits, and the worker only once
    // half the window is free again: a wake per read costs more than the read.
    // The caller waits only for a read being done; one not begun it does itself.
    std::condition_variable workToDo_;
    std::condition_variable readDone_;
    bool workerWaiting_ = false;
    bool callerWaiting_ = false;
    int takenSinceWake_ = 0;
    int64_t waitedIndex_ = 0;  // the read a waiting caller wants
    std::vector<Slot> slots_;
    ReadLane lane_;
    uint64_t laneGeneration_ = 0;
    int64_t next_ = -1;  // the first read of the window; -1 before the lane's first take
    bool stopping_ = false;
    int64_t bytesRead_ = 0;
    std::thread worker_;  // last: it starts once everything above is set up
};

}  // namespace salvor
