#include "platform/StreamReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "platform/ImageBlockCache.h"
#include "support/RecordingDevice.h"

namespace salvor {
namespace {

using test::RecordingDevice;
using test::stamp;

constexpr int64_t BLOCK = ImageBlockCache::BLOCK_BYTES;

/// The recording device made safe for the read-ahead thread.
class SharedDevice : public BlockDevice {
public:
    SharedDevice(int64_t bytes, bool concurrent) : inner_(bytes, true), concurrent_(concurrent) {}
    void failSectors(std::vector<int64_t> sectors) { inner_.badSectors = std::move(sectors); }
    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_.readAt(offset, out);
    }
    int64_t size() const override { return inner_.size(); }
    bool isRegularFile() const override { return true; }
    bool allowsConcurrentReads() const override { return concurrent_; }
    /// How often a read began at offset.
    int readsAt(int64_t offset) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& r : inner_.reads) n += r.offset == offset ? 1 : 0;
        return n;
    }

private:
    std::mutex mutex_;
    RecordingDevice inner_;
    bool concurrent_;
};

TEST(StreamReadAhead, HandsOverEachBlockOnceAndItsFailure) {
    const int64_t blocks = 40;
    SharedDevice device(blocks * BLOCK - 3 * 512, true);  // a short last block
    device.failSectors({BLOCK / 512 * 7 + 3});           // in block 7
    StreamReadAhead ahead(device, device.size(), 4);
    const ReadLane lane{0, BLOCK, BLOCK};
    ASSERT_TRUE(ahead.running());
    ReadBytes bytes;
    bool whole = false;
    EXPECT_FALSE(ahead.take(lane, 0, bytes, whole)) << "nothing is read before the stream starts";
    for (int64_t index = 1; index < blocks; ++index) {
        ASSERT_TRUE(ahead.take(lane, index, bytes, whole)) << index;
        EXPECT_EQ(whole, index != 7) << index;
        const int64_t length = std::min(BLOCK, device.size() - index * BLOCK);
        ASSERT_EQ(int64_t(bytes.size()), length);
        if (whole) {
            EXPECT_EQ(stamp(bytes.data()), index * BLOCK / 512);
            EXPECT_EQ(stamp(bytes.data() + length - 512), (index * BLOCK + length) / 512 - 1);
        }
        EXPECT_EQ(device.readsAt(index * BLOCK), 1) << index;
    }
    EXPECT_EQ(ahead.bytesRead(), device.size() - BLOCK) << "nothing past the disk, nothing twice";
}

TEST(StreamReadAhead, AJumpOrAnotherLaneStartsAfresh) {
    SharedDevice device(200 * BLOCK, true);
    StreamReadAhead ahead(device, device.size(), 4);
    const ReadLane blocks{0, BLOCK, BLOCK}, heads{512, 32768, 512};
    ReadBytes bytes;
    bool whole = false;
    ahead.take(blocks, 0, bytes, whole);
    ASSERT_TRUE(ahead.take(blocks, 1, bytes, whole));
    EXPECT_FALSE(ahead.take(blocks, 150, bytes, whole)) << "far from the window";
    ASSERT_TRUE(ahead.take(blocks, 151, bytes, whole));
    EXPECT_EQ(stamp(bytes.data()), 151 * BLOCK / 512);
    EXPECT_LE(ahead.bytesRead(), 10 * BLOCK) << "at most two windows and the reads in flight";

    EXPECT_FALSE(ahead.take(heads, 7, bytes, whole)) << "a new lane has nothing yet";
    for (int64_t index = 8; index < 40; ++index) {
        ASSERT_TRUE(ahead.take(heads, index, bytes, whole));
        ASSERT_TRUE(whole);
        ASSERT_EQ(bytes.size(), 512u);
        EXPECT_EQ(stamp(bytes.data()), (512 + index * 32768) / 512);
    }
}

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

/// Holds the worker in its read of one offset until the caller reads too,
/// then the caller's read until the worker has gone on to another: the order
/// in which a read the caller waits for could be read over.
class InterleavingDevice : public BlockDevice {
public:
    static constexpr auto PATIENCE = std::chrono::milliseconds(300);

    InterleavingDevice(int64_t bytes, int64_t heldOffset) : inner_(bytes, true), heldOffset_(heldOffset) {}
    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (std::this_thread::get_id() == caller_) {
            callerReading_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, PATIENCE, [&] { return workerWentOn_; });
        } else if (offset == heldOffset_ && !heldDone_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, PATIENCE * 10, [&] { return callerReading_; });
            heldDone_ = true;
        } else if (heldDone_) {
            workerWentOn_ = true;
            changed_.notify_all();
        }
        return inner_.readAt(offset, out);
    }
    int64_t size() const override { return inner_.size(); }
    bool isRegularFile() const override { return true; }
    bool allowsConcurrentReads() const override { return true; }
    void waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    RecordingDevice inner_;
    int64_t heldOffset_;
    std::thread::id caller_ = std::this_thread::get_id();
    bool held_ = false, heldDone_ = false, callerReading_ = false, workerWentOn_ = false;
};

TEST(StreamReadAhead, AReadLeftBehindByAJumpIsNotReadOverWhileTheCallerWaitsForIt) {
    // The worker is still reading block 3 when the scan jumps to 50 and back
    // to 3: block 3 must come out, not a wait for a read that never comes.
    InterleavingDevice device(100 * BLOCK, 3 * BLOCK);
    StreamReadAhead ahead(device, device.size(), 4);
    const ReadLane lane{0, BLOCK, BLOCK};
    ReadBytes bytes;
    bool whole = false;
    ahead.take(lane, 0, bytes, whole);
    device.waitUntilHeld();
    EXPECT_FALSE(ahead.take(lane, 50, bytes, whole));

    bool taken = false;
    {
        FailIfHung watchdog("take() of a read left behind", std::chrono::seconds(20));
        taken = ahead.take(lane, 3, bytes, whole);
    }
    ASSERT_TRUE(taken);
    ASSERT_TRUE(whole);
    EXPECT_EQ(stamp(bytes.data()), 3 * BLOCK / 512);
}

/// Every read takes a little while, at random, so that the two threads meet
/// in every order.
class SlowDevice : public BlockDevice {
public:
    explicit SlowDevice(int64_t bytes) : inner_(bytes, true) {}
    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        int pause = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pause = int(random_() % 40);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_.readAt(offset, out);
    }
    int64_t size() const override { return inner_.size(); }
    bool isRegularFile() const override { return true; }
    bool allowsConcurrentReads() const override { return true; }

private:
    std::mutex mutex_;
    std::mt19937 random_{11};
    RecordingDevice inner_;
};

TEST(StreamReadAhead, JumpsBackAndOnAndLaneChangesNeverHangOrMixUpReads) {
    const int64_t diskBytes = 400 * 4096;
    SlowDevice device(diskBytes);
    StreamReadAhead ahead(device, diskBytes, 6);
    const ReadLane lanes[] = {{0, 4096, 4096}, {512, 8192, 512}};
    std::mt19937 random(5);
    FailIfHung watchdog("a take or peek", std::chrono::seconds(30));
    int lane = 0;
    int64_t index = 0;
    ReadBytes bytes;
    for (int step = 0; step < 20000; ++step) {
        switch (random() % 12) {
        case 0: index -= int64_t(random() % 14); break;  // back, within the window and beyond it
        case 1: index += int64_t(random() % 14); break;  // on, within the window and beyond it
        case 2: lane = 1 - lane; break;
        default: ++index;
        }
        index = std::clamp<int64_t>(index, 0, (diskBytes - lanes[lane].start) / lanes[lane].stride - 1);
        const ReadLane& now = lanes[lane];
        bool whole = false;
        if (random() % 5 == 0) {
            std::vector<uint8_t> out(size_t(now.length));
            if (ahead.peek(now, index, out, whole)) {
                ASSERT_TRUE(whole);
                ASSERT_EQ(stamp(out.data()), (now.start + index * now.stride) / 512) << "step " << step;
            }
            continue;
        }
        if (ahead.take(now, index, bytes, whole)) {
            ASSERT_TRUE(whole) << "step " << step;
            ASSERT_EQ(int64_t(bytes.size()), now.length) << "step " << step;
            ASSERT_EQ(stamp(bytes.data()), (now.start + index * now.stride) / 512) << "step " << step;
        }
    }
}

// The same reads through a cache that reads ahead and one that does not give
// the same bytes and the same failures, read by read: a scan of small
// clusters (whole blocks ahead) and one of large clusters (heads ahead).
void expectSameAnswers(int64_t clusterBytes) {
    const int64_t diskBytes = 300 * BLOCK;
    SharedDevice plainDevice(diskBytes, false), aheadDevice(diskBytes, true);
    const std::vector<int64_t> bad = {5000, 5001, 9003, 20000, 30008, 37000, 64 * 200, 64 * 201 + 1};
    plainDevice.failSectors(bad);
    aheadDevice.failSectors(bad);
    ImageBlockCache plain(plainDevice, diskBytes), ahead(aheadDevice, diskBytes);
    std::mt19937 random(7);
    std::vector<uint8_t> a, b;
    int64_t head = 0;
    for (int step = 0; step < 30000 && head < diskBytes; ++step) {
        int64_t offset = head;
        size_t length = 512;
        DiskArea area = DiskArea::data;
        switch (random() % 50) {
        case 0:  // a directory where the scan is
            length = 32 * 512;
            break;
        case 1:  // a directory far away
            offset = int64_t(random() % uint32_t(diskBytes / 512 - 64)) * 512;
            length = size_t(2 + random() % 31) * 512;
            break;
        case 2:  // a FAT sector
            offset = int64_t(random() % 400) * 512;
            area = DiskArea::table;
            break;
        case 3:  // the scan jumps on
            head += int64_t(1 + random() % 8) * BLOCK;
            offset = std::min(head, diskBytes - 512);
            break;
        default:
            head += clusterBytes;
            offset = std::min(head, diskBytes - 512);
        }
        length = size_t(std::min<int64_t>(int64_t(length), diskBytes - offset));
        a.assign(length, 0xAA);
        b.assign(length, 0xAA);
        const bool okPlain = plain.read(offset, a, area);
        const bool okAhead = ahead.read(offset, b, area);
        ASSERT_EQ(okPlain, okAhead) << "step " << step << " at " << offset;
        if (okPlain) {
            ASSERT_EQ(a, b) << "step " << step << " at " << offset;
        }
    }
}

TEST(StreamReadAhead, ACacheThatReadsAheadAnswersAsOneThatDoesNot) {
    for (int64_t clusterBytes : {int64_t(4096), int64_t(32768)}) {
        SCOPED_TRACE(clusterBytes);
        expectSameAnswers(clusterBytes);
    }
}

}  // namespace
}  // namespace salvor
