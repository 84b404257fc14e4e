#pragma once
// Extended memory as this host gives it: one block of a size fixed when it
// is allocated, moved into and out of in pieces. A piece takes memory only
// once bytes other than zeros are moved into it; the rest reads as zeros, so
// a block far larger than what is put in costs what is put in.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace salvor {

class ExtendedMemoryBlock {
public:
    /// The unit in which the block takes memory.
    static constexpr int64_t PIECE_BYTES = 64 * 1024;

    /// A block of that many bytes, all zeros, in place of any held before;
    /// false for a negative size or when the host cannot keep its index.
    bool allocate(int64_t bytes);
    void free();
    bool allocated() const { return allocated_; }
    int64_t size() const { return size_; }

    /// False past the block's end, or when the host has no memory for a
    /// piece (what was moved in before stays).
    bool moveIn(int64_t offset, std::span<const uint8_t> bytes);
    /// False past the block's end.
    bool moveOut(int64_t offset, std::span<uint8_t> bytes) const;

    /// The memory the block's pieces take.
    int64_t bytesHeld() const { return int64_t(piecesHeld_) * PIECE_BYTES; }

private:
    bool inside(int64_t offset, size_t length) const;

    bool allocated_ = false;
    int64_t size_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> pieces_;
    size_t piecesHeld_ = 0;
};

}  // namespace salvor
