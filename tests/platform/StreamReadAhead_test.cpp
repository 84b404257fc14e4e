#include "platform/StreamReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "platform/ImageBlockCache.h"
#include "support/FailIfHung.h"
#include "support/RecordingDevice.h"
#include "support/Slots.h"

namespace salvor {
namespace {

using test::FailIfHung;
using test::SharedRecordingDevice;
using test::shortSlot;
using test::stamp;

constexpr int64_t BLOCK = ImageBlockCache::BLOCK_BYTES;
// What sector cache C asks for at once while a directory is listed.
constexpr int64_t CHUNK = 32 * 512;

/// The "." and ".." slots at the head at, over the head's own sector number.
void markDirectoryHead(SharedRecordingDevice& device, int64_t at) {
    device.put(at, shortSlot(".          ", 0x10, 2));
    device.put(at + 32, shortSlot("..         ", 0x10, 0));
}

/// The scan's rule, in this test's own terms: a head that begins with the
/// "." and ".." slots markDirectoryHead writes.
bool startsWithDotEntries(std::span<const uint8_t> head) {
    return head.size() >= 64 && std::memcmp(head.data(), ".          ", 11) == 0 &&
           std::memcmp(head.data() + 32, "..         ", 11) == 0;
}

/// Waits until the read-ahead has asked the device for bytes bytes in all.
void waitForBytesRead(const std::function<int64_t()>& bytesRead, int64_t bytes) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bytesRead() < bytes && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(StreamReadAhead, HandsOverEachBlockOnceAndItsFailure) {
    const int64_t blocks = 40;
    // Several workers share the window: each read is still done once, and handed over in order.
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        SharedRecordingDevice device(blocks * BLOCK - 3 * 512, true);  // a short last block
        device.failSectors({BLOCK / 512 * 7 + 3});                    // in block 7
        StreamReadAhead ahead(device, device.size(), 4, workers);
        const ReadLane lane{0, BLOCK, BLOCK};
        ASSERT_TRUE(ahead.running());
        ReadBytes bytes;
        LaneRead read;
        EXPECT_FALSE(ahead.take(lane, 0, bytes, read)) << "nothing is read before the stream starts";
        for (int64_t index = 1; index < blocks; ++index) {
            ASSERT_TRUE(ahead.take(lane, index, bytes, read)) << index;
            EXPECT_EQ(read.whole, index != 7) << index;
            EXPECT_EQ(read.followUpBytes, 0) << "no rule, no follow-up";
            const int64_t length = std::min(BLOCK, device.size() - index * BLOCK);
            ASSERT_EQ(int64_t(bytes.size()), length);
            if (read.whole) {
                EXPECT_EQ(stamp(bytes.data()), index * BLOCK / 512);
                EXPECT_EQ(stamp(bytes.data() + length - 512), (index * BLOCK + length) / 512 - 1);
            }
            EXPECT_EQ(device.readsAt(index * BLOCK), 1) << index;
        }
        EXPECT_EQ(ahead.bytesRead(), device.size() - BLOCK) << "nothing past the disk, nothing twice";
    }
}

TEST(StreamReadAhead, AJumpOrAnotherLaneStartsAfresh) {
    SharedRecordingDevice device(200 * BLOCK, true);
    StreamReadAhead ahead(device, device.size(), 4);
    const ReadLane blocks{0, BLOCK, BLOCK}, heads{512, 32768, 512};
    ReadBytes bytes;
    LaneRead read;
    ahead.take(blocks, 0, bytes, read);
    ASSERT_TRUE(ahead.take(blocks, 1, bytes, read));
    EXPECT_FALSE(ahead.take(blocks, 150, bytes, read)) << "far from the window";
    ASSERT_TRUE(ahead.take(blocks, 151, bytes, read));
    EXPECT_EQ(stamp(bytes.data()), 151 * BLOCK / 512);
    EXPECT_LE(ahead.bytesRead(), 10 * BLOCK) << "at most two windows and the reads in flight";

    EXPECT_FALSE(ahead.take(heads, 7, bytes, read)) << "a new lane has nothing yet";
    for (int64_t index = 8; index < 40; ++index) {
        ASSERT_TRUE(ahead.take(heads, index, bytes, read));
        ASSERT_TRUE(read.whole);
        ASSERT_EQ(bytes.size(), 512u);
        EXPECT_EQ(stamp(bytes.data()), (512 + index * 32768) / 512);
    }
}

// After a jump back the worker reads ahead of the stream again: the reads it
// had begun before lie behind the new window, not in it.
TEST(StreamReadAhead, AJumpBackReadsAheadAgain) {
    SharedRecordingDevice device(200 * BLOCK, true);
    StreamReadAhead ahead(device, device.size(), 4);
    const ReadLane blocks{0, BLOCK, BLOCK};
    FailIfHung watchdog("a take after the jump back", std::chrono::seconds(30));
    ReadBytes bytes;
    LaneRead read;
    ahead.take(blocks, 0, bytes, read);
    for (int64_t index = 1; index <= 20; ++index) ASSERT_TRUE(ahead.take(blocks, index, bytes, read)) << index;
    // The window after 20 read whole first: every read in it is begun.
    waitForBytesRead([&] { return int64_t(device.readsAt(24 * BLOCK)); }, 1);
    ahead.take(blocks, 5, bytes, read);  // back, behind the window
    ASSERT_TRUE(ahead.take(blocks, 6, bytes, read));
    EXPECT_EQ(stamp(bytes.data()), 6 * BLOCK / 512);
    waitForBytesRead([&] { return device.readsAt(9 * BLOCK) >= 2 ? int64_t(1) : int64_t(0); }, 1);
    for (int64_t index = 7; index <= 9; ++index) {
        EXPECT_EQ(device.readsAt(index * BLOCK), 2) << index << ": read ahead again";
    }
}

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
    test::RecordingDevice inner_;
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
    LaneRead read;
    ahead.take(lane, 0, bytes, read);
    device.waitUntilHeld();
    EXPECT_FALSE(ahead.take(lane, 50, bytes, read));

    bool taken = false;
    {
        FailIfHung watchdog("take() of a read left behind", std::chrono::seconds(20));
        taken = ahead.take(lane, 3, bytes, read);
    }
    ASSERT_TRUE(taken);
    ASSERT_TRUE(read.whole);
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
        return inner_.readAt(offset, out);
    }
    int64_t size() const override { return inner_.size(); }
    bool isRegularFile() const override { return true; }
    bool allowsConcurrentReads() const override { return true; }

private:
    std::mutex mutex_;
    std::mt19937 random_{11};
    SharedRecordingDevice inner_;
};

TEST(StreamReadAhead, JumpsBackAndOnAndLaneChangesNeverHangOrMixUpReads) {
    const int64_t diskBytes = 400 * 4096;
    SlowDevice device(diskBytes);
    StreamReadAhead ahead(device, diskBytes, 6);
    const ReadLane lanes[] = {{0, 4096, 4096}, {512, 8192, 512}};
    std::mt19937 random(5);
    FailIfHung watchdog("a take or peek", std::chrono::seconds(90));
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
        LaneRead read;
        if (random() % 5 == 0) {
            if (ahead.peek(now, index, bytes, read)) {
                ASSERT_TRUE(read.whole);
                ASSERT_EQ(stamp(bytes.data()), (now.start + index * now.stride) / 512) << "step " << step;
            }
            continue;
        }
        if (ahead.take(now, index, bytes, read)) {
            ASSERT_TRUE(read.whole) << "step " << step;
            ASSERT_EQ(int64_t(bytes.size()), now.length) << "step " << step;
            ASSERT_EQ(stamp(bytes.data()), (now.start + index * now.stride) / 512) << "step " << step;
        }
    }
}


TEST(StreamReadAhead, AHeadTheRulePicksIsReadOnToTheNextHead) {
    const int64_t stride = 32768, sectors = stride / 512, heads = 12;
    const int64_t cut = 4 * 512;  // the last cluster is short
    SharedRecordingDevice device(heads * stride - cut, true);
    for (int64_t head : {3, 5, 7, 11}) markDirectoryHead(device, head * stride);
    device.failSectors({5 * sectors + 40, 7 * sectors});
    StreamReadAhead ahead(device, device.size(), 16);
    ahead.setFollowUp(startsWithDotEntries);
    const ReadLane lane{0, stride, 512};
    ReadBytes bytes;
    LaneRead read;
    ahead.take(lane, 0, bytes, read);
    // Every head after the first and the three follow-ups, before any is taken.
    waitForBytesRead([&] { return ahead.bytesRead(); }, (heads - 1) * 512 + 3 * (stride - 512) - cut);
    struct Case {
        const char* name;
        int64_t head;
        bool whole;
        int64_t followUpBytes;
        bool followUpWhole;
    };
    const Case CASES[] = {
        {"not a directory: the head alone", 1, true, 0, false},
        {"a directory: on to the next head", 3, true, stride - 512, true},
        {"a bad sector in the follow-up fails it", 5, true, stride - 512, false},
        {"a bad head is not read on", 7, false, 0, false},
        {"the last head: cut at the disk's end", 11, true, stride - 512 - cut, true},
    };
    for (const Case& c : CASES) {
        ASSERT_TRUE(ahead.take(lane, c.head, bytes, read)) << c.name;
        EXPECT_EQ(read.whole, c.whole) << c.name;
        EXPECT_EQ(read.followUpBytes, c.followUpBytes) << c.name;
        EXPECT_EQ(read.followUpWhole, c.followUpWhole) << c.name;
        ASSERT_EQ(int64_t(bytes.size()), 512 + c.followUpBytes) << c.name;
        if (!read.followUpWhole) continue;
        for (int64_t s = 1; s <= c.followUpBytes / 512; ++s) {
            ASSERT_EQ(stamp(bytes.data() + s * 512), c.head * sectors + s) << c.name << ", sector " << s;
        }
    }
    EXPECT_EQ(device.readsAt(3 * stride + 512), 1) << "the follow-up is one read";
}

TEST(StreamReadAhead, NoFollowUpPastTheStrideLimitOrWithoutARule) {
    const int64_t wide = 2 * StreamReadAhead::FOLLOW_UP_MAX_BYTES, narrow = 32768;
    SharedRecordingDevice device(40 * wide, true);
    for (int64_t head = 0; head < device.size(); head += narrow) markDirectoryHead(device, head);
    StreamReadAhead ahead(device, device.size(), 8);
    ahead.setFollowUp(startsWithDotEntries);
    ReadBytes bytes;
    LaneRead read;
    const ReadLane wideLane{0, wide, 512};
    ahead.take(wideLane, 0, bytes, read);
    ASSERT_TRUE(ahead.take(wideLane, 1, bytes, read));
    EXPECT_TRUE(read.whole);
    EXPECT_EQ(read.followUpBytes, 0) << "a stride over the limit reads the head alone";

    ahead.setFollowUp(nullptr);
    const ReadLane narrowLane{0, narrow, 512};
    ahead.take(narrowLane, 0, bytes, read);
    for (int64_t index = 1; index < 20; ++index) {
        ASSERT_TRUE(ahead.take(narrowLane, index, bytes, read));
        EXPECT_EQ(read.followUpBytes, 0) << "the rule was cleared";
        EXPECT_EQ(bytes.size(), 512u);
    }
}

TEST(StreamReadAhead, TheListingOfADirectoryReadAheadCostsTheCallerNoRead) {
    // Heads of 64 KB clusters: the closest read alone, and the farthest read on.
    const int64_t stride = StreamReadAhead::FOLLOW_UP_MAX_BYTES, heads = 64;
    SharedRecordingDevice device(heads * stride, true);
    const std::set<int64_t> directories = {5, 6, 20, 63};
    for (int64_t head : directories) markDirectoryHead(device, head * stride);
    ImageBlockCache cache(device, device.size(), 4);
    cache.noteHeadFollowUp(startsWithDotEntries);
    std::vector<uint8_t> sector(512), chunk(CHUNK);
    // Three heads at one stride start the lane; the worker then reads all the others.
    for (int64_t head = 0; head < 3; ++head) ASSERT_TRUE(cache.read(head * stride, sector));
    const int64_t aheadBytes = (heads - 3) * 512 + int64_t(directories.size()) * (stride - 512);
    waitForBytesRead([&] { return cache.bytesRead(); }, 3 * 512 + aheadBytes);
    const size_t callerReads = device.readsOfThisThread().size();
    for (int64_t head = 3; head < heads; ++head) {
        ASSERT_TRUE(cache.read(head * stride, sector));
        if (!directories.count(head)) {
            EXPECT_EQ(stamp(sector.data()), head * stride / 512);
            continue;
        }
        EXPECT_TRUE(startsWithDotEntries(sector)) << head;
        for (int64_t at = head * stride; at < (head + 1) * stride; at += CHUNK) {
            ASSERT_TRUE(cache.read(at, chunk)) << head;
            EXPECT_EQ(stamp(chunk.data() + 512), at / 512 + 1) << head;
            EXPECT_EQ(stamp(chunk.data() + CHUNK - 512), (at + CHUNK) / 512 - 1) << head;
        }
    }
    EXPECT_EQ(device.readsOfThisThread().size(), callerReads) << "heads and listings came from the read-ahead";
    EXPECT_EQ(cache.bytesRead(), 3 * 512 + aheadBytes) << "every byte read once";
}

/// A scan's disk: cluster heads at firstHead + k × clusterBytes, every third
/// one a directory's, and so is every one whose cluster holds a bad sector.
struct ScanDisk {
    int64_t clusterBytes;
    int64_t firstHead;
    int64_t diskBytes = 300 * BLOCK;
    std::vector<int64_t> bad = {5000, 5001, 9003, 20000, 30008, 37000, 64 * 200, 64 * 201 + 1};
    std::set<int64_t> directories;

    ScanDisk(int64_t cluster, int64_t first) : clusterBytes(cluster), firstHead(first) {
        for (int64_t head = firstHead; head < diskBytes; head += clusterBytes) {
            if ((head - firstHead) / clusterBytes % 3 == 0) directories.insert(head);
        }
        for (int64_t s : bad) directories.insert(firstHead + (s * 512 - firstHead) / clusterBytes * clusterBytes);
    }
    void prepare(SharedRecordingDevice& device) const {
        device.failSectors(bad);
        for (int64_t head : directories) markDirectoryHead(device, head);
    }
};

// The same reads through a cache that reads ahead and one that does not give
// the same answers and the same bytes, read by read: a scan of small clusters
// (whole blocks ahead) and of large ones (heads ahead, a directory's head with
// the rest of its cluster), with the listing of each directory found, reads
// elsewhere in between and the follow-up rule switched off now and then.
void expectSameAnswers(const ScanDisk& disk, int processors) {
    const int64_t diskBytes = disk.diskBytes;
    SharedRecordingDevice plainDevice(diskBytes, false), aheadDevice(diskBytes, true);
    disk.prepare(plainDevice);
    disk.prepare(aheadDevice);
    ImageBlockCache plain(plainDevice, diskBytes, 4), ahead(aheadDevice, diskBytes, processors);
    std::mt19937 random(7);
    std::vector<uint8_t> a, b;
    std::deque<int64_t> listing;  // the chunks of the directory found last
    bool ruled = false;
    int64_t head = disk.firstHead;
    for (int step = 0; step < 30000 && head < diskBytes; ++step) {
        if (ruled != (step % 5000 < 4500)) {
            ruled = !ruled;
            const FollowUpRule rule = ruled ? FollowUpRule(startsWithDotEntries) : FollowUpRule();
            for (ImageBlockCache* cache : {&plain, &ahead}) cache->noteHeadFollowUp(rule);
        }
        int64_t offset = head;
        size_t length = 512;
        DiskArea area = DiskArea::data;
        const auto pick = uint32_t(random() % 50);
        bool scanHead = false;
        if (!listing.empty() && pick >= 4) {
            offset = listing.front();
            listing.pop_front();
            length = CHUNK;
        } else {
            switch (pick) {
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
                scanHead = true;
                break;
            default:
                head += disk.clusterBytes;
                offset = std::min(head, diskBytes - 512);
                scanHead = true;
            }
        }
        if (scanHead && disk.directories.count(offset)) {
            listing.clear();
            for (int64_t at = offset; at < std::min(offset + disk.clusterBytes, diskBytes); at += CHUNK) {
                listing.push_back(at);
            }
        }
        length = size_t(std::min<int64_t>(int64_t(length), diskBytes - offset));
        a.assign(length, 0xAA);
        b.assign(length, 0xAA);
        const bool okPlain = plain.read(offset, a, area);
        const bool okAhead = ahead.read(offset, b, area);
        ASSERT_EQ(okPlain, okAhead) << "step " << step << " at " << offset << " length " << length;
        ASSERT_EQ(a, b) << "step " << step << " at " << offset << " length " << length;
    }
    if (processors > 1 && disk.clusterBytes >= ImageBlockCache::STREAM_STRIDE_BYTES) {
        EXPECT_GT(aheadDevice.readsOfLength(size_t(disk.clusterBytes - 512)), 20) << "directories were read on";
    }
}

TEST(StreamReadAhead, ACacheThatReadsAheadAnswersAsOneThatDoesNot) {
    const ScanDisk DISKS[] = {
        {4096, 0},
        {32768, 0},
        {32768, 3 * 512},  // listings run across block boundaries
        {65536, 512},      // the heads' lane at the largest stride that is read on
        {65536, 3 * 512},
    };
    for (const ScanDisk& disk : DISKS) {
        // One processor: no thread reads ahead; two: one reader; four: two block readers.
        for (int processors : {1, 2, 4}) {
            SCOPED_TRACE(std::to_string(disk.clusterBytes) + " byte clusters from " + std::to_string(disk.firstHead) +
                         ", " + std::to_string(processors) + " processors");
            expectSameAnswers(disk, processors);
        }
    }
}

}  // namespace
}  // namespace salvor
