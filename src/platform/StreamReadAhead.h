#pragma once
// A worker thread that reads the blocks after the one a stream of reads has
// reached, so that the kernel's copy of the image overlaps the work done on
// the blocks already read. It reads only what a read of the same block on
// the caller's thread would: the same bytes at the same offsets, and a block
// that fails to read whole is handed over as failed, to be read sector by
// sector by the caller as before.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/ReadBytes.h"

namespace salvor {

class StreamReadAhead {
public:
    /// depth blocks of blockBytes after the last one taken are read ahead;
    /// the device must allow reads from two threads at once.
    StreamReadAhead(BlockDevice& device, int64_t blockBytes, int64_t diskBytes, int depth);
    ~StreamReadAhead();
    StreamReadAhead(const StreamReadAhead&) = delete;
    StreamReadAhead& operator=(const StreamReadAhead&) = delete;

    /// Whether the worker thread runs; without it take() never has a block.
    bool running() const { return worker_.joinable(); }

    /// Block index of the stream, if it was read ahead: its bytes are swapped
    /// into bytes (block length) and whole tells whether the read succeeded.
    /// Either way the blocks after index are read ahead from now on.
    bool take(int64_t index, ReadBytes& bytes, bool& whole);

    /// Bytes the worker has asked of the device so far.
    int64_t bytesRead();

private:
    enum class SlotState { empty, reading, done };
    struct Slot {
        SlotState state = SlotState::empty;
        int64_t index = -1;
        bool whole = false;
        ReadBytes bytes;
    };
    void work();
    /// A slot to read a block of the window into, and the block; false when there is none.
    bool nextToRead(size_t& slot, int64_t& index);
    /// The slot that holds or reads block index, or null.
    Slot* slotFor(int64_t index);
    bool doneAt(int64_t index);
    int64_t lengthOf(int64_t index) const;

    BlockDevice& device_;
    int64_t blockBytes_;
    int64_t diskBytes_;
    std::mutex mutex_;
    // Each side wakes the other only when it waits, and the worker only once
    // half the window is free again: a wake per block costs more than the read.
    std::condition_variable workToDo_;
    std::condition_variable blockDone_;
    bool workerWaiting_ = false;
    bool callerWaiting_ = false;
    int takenSinceWake_ = 0;
    static constexpr int64_t WAIT_AHEAD = 8;
    int64_t waitFor_ = 0;  // the block a waiting caller wants done too
    std::vector<Slot> slots_;
    int64_t next_ = -1;  // the first block of the window; -1 before the first take
    bool stopping_ = false;
    int64_t bytesRead_ = 0;
    std::thread worker_;  // last: it starts once everything above is set up
};

}  // namespace salvor
