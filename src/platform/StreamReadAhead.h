#pragma once
// Worker threads that read ahead of a stream of reads, so that the kernel's
// copy of the image overlaps the work done on what was read before. The
// stream is a lane of evenly spaced reads: the whole blocks of a scan of
// small clusters, or the head sectors of a scan of large ones; a head that
// the follow-up rule picks (a directory's) is read on to the next head, since
// its listing comes next. It reads only bytes the caller will ask for: the
// same bytes at the same offsets; a read that fails is handed over as failed,
// for the caller to treat as it treats its own failures.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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

/// What a read of the lane gave besides its bytes.
struct LaneRead {
    bool whole = false;         // the read succeeded
    int64_t followUpBytes = 0;  // bytes after it, up to the lane's next read, read too; 0 when none
    bool followUpWhole = false;  // their read succeeded
};

class StreamReadAhead {
public:
    // A head is read on only where the stride is at most this, which bounds
    // the ring at depth × (length + this) bytes.
    static constexpr int64_t FOLLOW_UP_MAX_BYTES = int64_t(64) << 10;
    // The worker looks for work this often, for about 2 ms, before it sleeps.
    static constexpr std::chrono::microseconds LOOK_INTERVAL{50};
    static constexpr int LOOKS_BEFORE_SLEEP = 40;

    /// depth reads after the last one taken are read ahead by up to workers
    /// threads; the device must allow reads from several threads at once.
    StreamReadAhead(BlockDevice& device, int64_t diskBytes, int depth, int workers = 1);
    ~StreamReadAhead();
    StreamReadAhead(const StreamReadAhead&) = delete;
    StreamReadAhead& operator=(const StreamReadAhead&) = delete;

    /// Whether a worker thread runs; without one take() never has a read.
    bool running() const { return !workers_.empty(); }

    /// Read index of the lane, if it was read ahead: its bytes, and after
    /// them its follow-up bytes, are swapped into bytes; read tells what
    /// succeeded. Either way the reads after index are read ahead from now on;
    /// another lane than the last one starts afresh.
    bool take(const ReadLane& lane, int64_t index, ReadBytes& bytes, LaneRead& read);

    /// Read index of the lane if it is held, copied into bytes as take()
    /// would hand it over, leaving the window where it is: a read between the
    /// stream's own.
    bool peek(const ReadLane& lane, int64_t index, ReadBytes& bytes, LaneRead& read);

    /// The rule that picks the heads read on; an empty one picks none. May be
    /// set while the worker runs; reads begun before keep the rule they had.
    void setFollowUp(FollowUpRule rule);

    /// Bytes the worker has asked of the device so far.
    int64_t bytesRead();

private:
    enum class SlotState { empty, reading, done };
    struct Slot {
        SlotState state = SlotState::empty;
        int64_t index = -1;
        uint64_t lane = 0;  // the lane's generation
        LaneRead read;
        ReadBytes bytes;  // the read's, then its follow-up's
    };
    void work();
    /// Until there is a read worth doing (half the window free, or a jump), or
    /// the end; slot and index then name it.
    void waitForWork(std::unique_lock<std::mutex>& lock, size_t& slot, int64_t& index);
    /// Reads read index of the lane into the slot, the lock let go meanwhile.
    void readInto(std::unique_lock<std::mutex>& lock, size_t slot, int64_t index);
    /// A slot to read into, and the read; false when the window is full.
    bool nextToRead(size_t& slot, int64_t& index);
    /// The slot that holds or reads read index of the current lane, or null.
    Slot* slotFor(int64_t index);
    int64_t offsetOf(int64_t index) const { return lane_.start + index * lane_.stride; }
    bool withinDisk(int64_t index) const { return index >= 0 && offsetOf(index) < diskBytes_; }
    /// The bytes from the end of read index to the next read, cut at the
    /// disk's end; 0 without a rule or past the stride limit.
    int64_t followUpBytes(int64_t index, int64_t length) const;
    void startLane(const ReadLane& lane);
    /// Starts the window at start.
    void moveWindow(int64_t start);

    BlockDevice& device_;
    int64_t diskBytes_;
    std::mutex mutex_;
    // Each side wakes the other only when it waits, and the worker only once
    // half the window is free again: a wake per read costs more than the read.
    // The caller waits only for a read being done; one not begun it does itself.
    std::condition_variable workToDo_;
    std::condition_variable readDone_;
    int workersAsleep_ = 0;  // asleep until woken; they only look now and then before
    bool jumped_ = false;         // a take found nothing read ahead since the worker began to wait
    bool callerWaiting_ = false;
    int takenSinceWake_ = 0;
    int64_t waitedIndex_ = 0;  // the read a waiting caller wants
    std::vector<Slot> slots_;
    ReadLane lane_;
    FollowUpRule followUp_;
    uint64_t laneGeneration_ = 0;
    int64_t next_ = -1;  // the first read of the window; -1 before the lane's first take
    int64_t begunTo_ = -1;  // every read of the window below this one is begun (being read or held)
    bool stopping_ = false;
    int64_t bytesRead_ = 0;
    std::vector<std::thread> workers_;  // last: they start once everything above is set up
};

}  // namespace salvor
