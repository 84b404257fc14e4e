/*
 * Keeps the block as an index of pieces in which a null entry stands for zeros. Allocating sizes
 * only the index; moving in fills entries as needed, and moving out reads them. Both moves check
 * the whole range first, then go piece by piece.
 */
#include "platform/ExtendedMemory.h"

#include <algorithm>
#include <new>

namespace salvor {

bool ExtendedMemoryBlock::allocate(int64_t bytes) {
    // The old block goes first, so a failed call leaves none allocated.
    free();
    if (bytes < 0) return false;
    try {
        // Rounds up: 65537 bytes need 2 entries, 0 bytes none.
        pieces_.resize(size_t((bytes + PIECE_BYTES - 1) / PIECE_BYTES));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_ = bytes;
    allocated_ = true;
    return true;
}

void ExtendedMemoryBlock::free() {
    // The swap also gives back the index's own storage, which clear() would keep.
    std::vector<std::unique_ptr<uint8_t[]>>().swap(pieces_);
    piecesHeld_ = 0;
    size_ = 0;
    allocated_ = false;
}

bool ExtendedMemoryBlock::inside(int64_t offset, size_t length) const {
    // Comparing with what is left after offset avoids a sum that could overflow.
    return offset >= 0 && offset <= size_ && int64_t(length) <= size_ - offset;
}

bool ExtendedMemoryBlock::moveIn(int64_t offset, std::span<const uint8_t> bytes) {
    if (!inside(offset, bytes.size())) return false;
    while (!bytes.empty()) {
        const size_t at = size_t(offset % PIECE_BYTES);
        // Stops at the piece's end: 10 bytes at 65530 go as 6 into piece 0 and 4 into piece 1.
        const size_t length = std::min(bytes.size(), size_t(PIECE_BYTES) - at);
        std::unique_ptr<uint8_t[]>& piece = pieces_[size_t(offset / PIECE_BYTES)];
        const std::span<const uint8_t> part = bytes.first(length);
        // Zeros need no new piece, but must still overwrite one that is there.
        if (!piece && std::any_of(part.begin(), part.end(), [](uint8_t b) { return b != 0; })) {
            piece.reset(new (std::nothrow) uint8_t[PIECE_BYTES]());
            if (!piece) return false;
            ++piecesHeld_;
        }
        if (piece) std::copy(part.begin(), part.end(), piece.get() + at);
        bytes = bytes.subspan(length);
        offset += int64_t(length);
    }
    return true;
}

bool ExtendedMemoryBlock::moveOut(int64_t offset, std::span<uint8_t> bytes) const {
    if (!inside(offset, bytes.size())) return false;
    while (!bytes.empty()) {
        const size_t at = size_t(offset % PIECE_BYTES);
        const size_t length = std::min(bytes.size(), size_t(PIECE_BYTES) - at);
        const std::unique_ptr<uint8_t[]>& piece = pieces_[size_t(offset / PIECE_BYTES)];
        if (piece) {
            std::copy_n(piece.get() + at, length, bytes.begin());
        } else {
            std::fill_n(bytes.begin(), length, uint8_t(0));
        }
        bytes = bytes.subspan(length);
        offset += int64_t(length);
    }
    return true;
}

}  // namespace salvor
