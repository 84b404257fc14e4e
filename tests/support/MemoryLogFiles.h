#pragma once
// Files held in memory for the output and header tests: an output file whose
// writes, syncs or close can be made to fail, and a text to read back.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace salvor::test {

/// What reached a MemoryOutputFile; shared, so it outlives the handed-over file.
struct WrittenFile {
    std::string bytes;
    size_t capacity = std::numeric_limits<size_t>::max();  // a write past it fails, like a full disk
    bool failFlush = false;
    bool failSync = false;
    bool failClose = false;
    int writes = 0;
    int flushes = 0;
    int syncs = 0;
    int writeBacks = 0;
    size_t bytesAtWriteBack = 0;  // what had reached the file at the last write-back request
    bool closed = false;
};

class MemoryOutputFile : public OutputFile {
public:
    explicit MemoryOutputFile(std::shared_ptr<WrittenFile> state) : state_(std::move(state)) {}
    bool write(std::span<const uint8_t> bytes) override {
        ++state_->writes;
        size_t room = state_->capacity - std::min(state_->capacity, state_->bytes.size());
        size_t taken = std::min(room, bytes.size());
        state_->bytes.append(reinterpret_cast<const char*>(bytes.data()), taken);
        return taken == bytes.size();
    }
    bool flush() override {
        ++state_->flushes;
        return !state_->failFlush;
    }
    bool sync() override {
        ++state_->syncs;
        return !state_->failSync;
    }
    void startWriteBack() override {
        ++state_->writeBacks;
        state_->bytesAtWriteBack = state_->bytes.size();
    }
    bool close() override {
        state_->closed = true;
        return !state_->failClose;
    }

private:
    std::shared_ptr<WrittenFile> state_;
};

/// A text read back in pieces of at most chunk bytes, so line boundaries fall
/// across reads.
class TextInputFile : public InputFile {
public:
    /// failAt: reads that begin at or after this offset fail, as on an I/O error.
    explicit TextInputFile(std::string text, size_t chunk = 4096, size_t failAt = SIZE_MAX)
        : text_(std::move(text)), chunk_(chunk), failAt_(failAt) {}
    int64_t read(std::span<uint8_t> out) override {
        if (position_ >= failAt_) return -1;
        size_t n = std::min({out.size(), chunk_, text_.size() - position_});
        std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(position_), n, out.begin());
        position_ += n;
        return static_cast<int64_t>(n);
    }
    bool readAt(int64_t offset, std::span<uint8_t> out) override {
        if (offset < 0 || static_cast<size_t>(offset) + out.size() > text_.size()) return false;
        std::copy_n(text_.begin() + offset, out.size(), out.begin());
        return true;
    }
    int64_t size() const override { return static_cast<int64_t>(text_.size()); }

private:
    std::string text_;
    size_t chunk_;
    size_t failAt_;
    size_t position_ = 0;
};

}  // namespace salvor::test
