#pragma once
// A disk image in memory for the host-side disk tests: sector s begins with
// the 64-bit number s, chosen sectors fail, and every read is recorded.

#include <cstring>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace salvor::test {

class RecordingDevice : public BlockDevice {
public:
    RecordingDevice(int64_t bytes, bool regular) : bytes_(size_t(bytes)), regular_(regular) {
        for (int64_t s = 0; s < bytes / 512; ++s) std::memcpy(&bytes_[size_t(s * 512)], &s, sizeof s);
    }
    struct Read {
        int64_t offset;
        size_t length;
        bool ok = true;
    };
    std::vector<Read> reads;
    std::vector<int64_t> badSectors;

    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        reads.push_back({offset, out.size()});
        for (int64_t bad : badSectors) {
            if (bad * 512 < offset + int64_t(out.size()) && offset < (bad + 1) * 512) return reads.back().ok = false;
        }
        if (offset + int64_t(out.size()) > int64_t(bytes_.size())) return reads.back().ok = false;
        std::memcpy(out.data(), &bytes_[size_t(offset)], out.size());
        return true;
    }
    int64_t size() const override { return int64_t(bytes_.size()); }
    bool isRegularFile() const override { return regular_; }
    /// Overwrites bytes of the image (before any read): the slots of a directory head, say.
    void put(int64_t offset, std::span<const uint8_t> bytes) {
        std::memcpy(&bytes_[size_t(offset)], bytes.data(), bytes.size());
    }

private:
    std::vector<uint8_t> bytes_;
    bool regular_;
};

/// The recording device made safe for the read-ahead thread; each read also
/// records the thread that made it.
class SharedRecordingDevice : public BlockDevice {
public:
    SharedRecordingDevice(int64_t bytes, bool concurrent) : inner_(bytes, true), concurrent_(concurrent) {}
    void failSectors(std::vector<int64_t> sectors) { inner_.badSectors = std::move(sectors); }
    void put(int64_t offset, std::span<const uint8_t> bytes) { inner_.put(offset, bytes); }
    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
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
    /// How many reads asked for length bytes.
    int readsOfLength(size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& r : inner_.reads) n += r.length == length ? 1 : 0;
        return n;
    }
    /// How many threads have read so far.
    size_t readingThreads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::set<std::thread::id>(threads_.begin(), threads_.end()).size();
    }
    /// Every read so far, in the order they began.
    std::vector<RecordingDevice::Read> allReads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_.reads;
    }
    /// The reads the calling thread made so far.
    std::vector<RecordingDevice::Read> readsOfThisThread() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<RecordingDevice::Read> mine;
        for (size_t i = 0; i < threads_.size(); ++i) {
            if (threads_[i] == std::this_thread::get_id()) mine.push_back(inner_.reads[i]);
        }
        return mine;
    }

private:
    std::mutex mutex_;
    RecordingDevice inner_;
    std::vector<std::thread::id> threads_;  // beside inner_.reads
    bool concurrent_;
};

inline int64_t stamp(const uint8_t* sector) {
    int64_t s;
    std::memcpy(&s, sector, sizeof s);
    return s;
}

}  // namespace salvor::test
