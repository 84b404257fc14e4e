#include "platform/ImageBlockCache.h"

#include <algorithm>
#include <cstring>

#include "base/SectorSize.h"

namespace salvor {

bool ImageBlockCache::read(int64_t offset, std::span<uint8_t> out, DiskArea area) {
    return readOrPoint(offset, out, area, nullptr);
}

// One sector is loaded if need be; several are given only when a single whole block or piece
// already holds them. Null for several therefore does not mean that they are unreadable.
const uint8_t* ImageBlockCache::sectorsInPlace(int64_t offset, int count) {
    if (count < 1) return nullptr;
    if (count > 1) return heldInPlace(offset, int64_t(count) * SECTOR_SIZE);
    spareSector_.resize(SECTOR_SIZE);
    const uint8_t* inPlace = nullptr;
    if (!readOrPoint(offset, spareSector_, DiskArea::data, &inPlace)) return nullptr;
    return inPlace != nullptr ? inPlace : spareSector_.data();
}

const uint8_t* ImageBlockCache::heldInPlace(int64_t offset, int64_t length) {
    if (offset < 0 || offset % int64_t(SECTOR_SIZE) != 0 || length > diskBytes_ - offset) return nullptr;
    Block* held = heldFor(offset, length, DiskArea::data);
    if (held == nullptr || !held->whole) return nullptr;
    // Counts as a use, or the block just handed out could be the next one replaced.
    held->lastUse = ++useClock_;
    lastHit_ = held;
    return held->bytes.data() + (offset - held->start);
}

bool ImageBlockCache::readOrPoint(int64_t offset, std::span<uint8_t> out, DiskArea area, const uint8_t** inPlace) {
    if (out.size() != SECTOR_SIZE) inPlace = nullptr;  // longer reads are copied
    if (offset < 0 || offset % int64_t(SECTOR_SIZE) != 0 || out.size() % int64_t(SECTOR_SIZE) != 0) return false;
    const auto length = int64_t(out.size());
    if (length > diskBytes_ - offset) return false;
    const bool single = area == DiskArea::data && length == int64_t(SECTOR_SIZE);
    bool nearPrevious = false;
    int64_t stride = 0;
    bool steady = false;
    if (single) {
        nearPrevious = lastSingle_ >= 0 && offset >= lastSingle_ && offset - lastSingle_ < STREAM_STRIDE_BYTES;
        stride = lastSingle_ >= 0 ? offset - lastSingle_ : 0;
        steady = stride > 0 && stride == lastStride_;
        lastSingle_ = offset;
        lastStride_ = stride;
    }
    if (Block* held = heldFor(offset, length, area)) return copyOut(*held, offset, out, inPlace);
    // A long run goes straight to the device: a block would only add a copy,
    // and a pass over the whole disk reads nothing twice.
    if (area == DiskArea::data && length >= DIRECT_READ_BYTES && readFromDevice(offset, out)) return true;

    size_t done = 0;
    while (done < out.size()) {
        const int64_t at = offset + int64_t(done);
        const int64_t blockSize = blockBytes(area);
        const int64_t index = at / blockSize;
        const size_t piece = size_t(std::min<int64_t>(int64_t(out.size() - done), blockSize - at % blockSize));
        Block* block = heldFor(at, int64_t(piece), area);
        if (block == nullptr && area == DiskArea::table && tableOutgrown()) {
            // The rest of the request as asked: a block would be let go before its
            // neighbours are asked for, and a read across two blocks costs both.
            std::span<uint8_t> rest = out.subspan(done);
            return readFromDevice(at, rest) || readSectorsAlone(at, rest);
        }
        if (block == nullptr && (area == DiskArea::table || joinsStream(index, single, nearPrevious))) {
            block = &loadBlock(index, area);
        }
        if (block == nullptr) {
            // Read as asked: the rest of the request in one piece.
            std::span<uint8_t> rest = out.subspan(done);
            if (single) return readHead(at, rest, stride, steady, inPlace);
            return copyOut(loadPiece(at, int64_t(rest.size())), at, rest);
        }
        if (!copyOut(*block, at, out.subspan(done, piece), inPlace)) return false;
        done += piece;
    }
    return true;
}

ImageBlockCache::Block* ImageBlockCache::heldFor(int64_t at, int64_t n, DiskArea area) {
    if (lastHit_ != nullptr && lastHit_->holds(at, n)) return lastHit_;
    if (area == DiskArea::table) {
        const auto* found = tableIndex_.find(at / TABLE_BLOCK_BYTES);
        if (found == nullptr || !(*found)->holds(at, n)) return nullptr;
        return &**found;
    }
    for (Block& block : dataBlocks_) {
        if (block.holds(at, n)) return &block;
    }
    return pieceFor(at, n);
}

int ImageBlockCache::dataBlockFor(int64_t at) const {
    // In heldFor's order: the block last served, then the data blocks. A piece
    // would be moved to the front of its list by the read: no run from it.
    const bool lastHolds = lastHit_ != nullptr && lastHit_->holds(at, SECTOR_SIZE);
    for (int i = 0; i < DATA_BLOCK_COUNT; ++i) {
        const Block& block = dataBlocks_[i];
        if (lastHolds ? &block == lastHit_ : block.holds(at, SECTOR_SIZE)) return i;
    }
    return -1;
}

HeldStride ImageBlockCache::heldStride(int64_t offset, int64_t strideBytes, int count) const {
    if (offset < 0 || offset % int64_t(SECTOR_SIZE) != 0 || strideBytes <= 0 || strideBytes % int64_t(SECTOR_SIZE) != 0 ||
        count < 1 || offset > diskBytes_ - int64_t(SECTOR_SIZE)) {
        return {};
    }
    const int index = dataBlockFor(offset);
    if (index < 0 || !dataBlocks_[index].whole) return {};
    const Block* block = &dataBlocks_[index];
    // After the first, each read finds the same block as the one last served.
    const int64_t end = std::min(block->start + block->length, diskBytes_);
    const int64_t fits = (end - int64_t(SECTOR_SIZE) - offset) / strideBytes + 1;
    return {block->bytes.data() + (offset - block->start), int(std::min<int64_t>(count, fits))};
}

void ImageBlockCache::takeStride(int64_t offset, int64_t strideBytes, int count) {
    if (count < 1) return;
    const int index = dataBlockFor(offset);
    if (index < 0) return;
    Block* block = &dataBlocks_[index];
    // What count one-sector reads served by the block leave behind: the
    // stream's last single read and its stride, the block last used.
    const int64_t firstStride = lastSingle_ >= 0 ? offset - lastSingle_ : 0;
    lastStride_ = count >= 2 ? strideBytes : firstStride;
    lastSingle_ = offset + int64_t(count - 1) * strideBytes;
    useClock_ += uint64_t(count);
    block->lastUse = useClock_;
    lastHit_ = block;
}

ImageBlockCache::Block* ImageBlockCache::pieceFor(int64_t at, int64_t n) {
    const auto* found = pieceIndex_.find(at);
    if ((found == nullptr || !(*found)->holds(at, n)) && headLane_.stride > 0 && at > headLane_.start) {
        // A read inside a kept cluster is found through the head that starts it. With a lane from
        // 1024 in steps of 4096, 6144 lies (6144 - 1024) % 4096 = 1024 past its head, so 5120 is
        // looked up.
        const int64_t head = at - (at - headLane_.start) % headLane_.stride;
        if (head != at) found = pieceIndex_.find(head);
    }
    if (found == nullptr || !(*found)->holds(at, n)) return nullptr;
    const auto piece = *found;
    pieces_.splice(pieces_.begin(), pieces_, piece);
    return &*piece;
}

bool ImageBlockCache::joinsStream(int64_t index, bool single, bool nearPrevious) {
    if (single) {
        if (nearPrevious) streamBlock_ = index;
        return nearPrevious;
    }
    // A directory read where the scan is: its blocks are the scan's next ones.
    return index == streamBlock_ || index == streamBlock_ + 1;
}

// A data block replaces the one with the smallest lastUse. It comes from the read-ahead if that
// can give it, else from the device, where the last block is cut at the end of the disk.
ImageBlockCache::Block& ImageBlockCache::loadBlock(int64_t index, DiskArea area) {
    Block* victim = nullptr;
    if (area == DiskArea::table) {
        victim = &tableSlot(index);
    } else {
        victim = &dataBlocks_[0];
        for (Block& block : dataBlocks_) {
            if (block.lastUse < victim->lastUse) victim = &block;
        }
    }
    if (area == DiskArea::data && takeReadAhead(*victim, index)) return *victim;
    const int64_t start = index * blockBytes(area);
    fill(*victim, start, std::min(blockBytes(area), diskBytes_ - start));
    return *victim;
}

int64_t ImageBlockCache::bytesRead() const { return device_.bytesRead(); }

void ImageBlockCache::noteHeadFollowUp(FollowUpRule rule) {
    // Passed on before the move below empties the rule. When no read-ahead runs yet, started()
    // hands over the kept one.
    if (headAhead_) headAhead_->setFollowUp(rule);
    headFollowUp_ = std::move(rule);
}

int ImageBlockCache::readersOf(bool blocks) const {
    // Never more threads than processors: a reader that must wait for the
    // scan's processor only adds switches to the scan's own reads.
    if (processors_ < 2) return 0;
    return blocks && processors_ >= PROCESSORS_FOR_TWO_BLOCK_READERS ? 2 : 1;
}

StreamReadAhead* ImageBlockCache::started(std::unique_ptr<StreamReadAhead>& ahead) {
    const bool blocks = &ahead == &blockAhead_;
    if (!ahead && device_.allowsConcurrentReads() && readersOf(blocks) > 0) {
        ahead = std::make_unique<StreamReadAhead>(device_, diskBytes_, READ_AHEAD_BLOCKS, readersOf(blocks));
        // Blocks are read whole as they are; only a head has a rest to read on to.
        if (&ahead == &headAhead_) ahead->setFollowUp(headFollowUp_);
    }
    return ahead.get();
}

bool ImageBlockCache::takeReadAhead(Block& block, int64_t index) {
    StreamReadAhead* ahead = started(blockAhead_);
    LaneRead read;
    if (ahead == nullptr || !ahead->take(ReadLane{0, BLOCK_BYTES, BLOCK_BYTES}, index, block.bytes, read)) return false;
    block.start = index * BLOCK_BYTES;
    block.length = std::min(BLOCK_BYTES, diskBytes_ - block.start);
    // A block that the read-ahead could not read whole is accepted as such; copyOut() then reads
    // its sectors alone.
    block.whole = read.whole;
    block.lastUse = ++useClock_;
    return true;
}

// Makes room from the least recently used end. A piece larger than PIECE_BYTES empties the list
// and is kept alone. The caller still has to set bytes and whole.
ImageBlockCache::Block& ImageBlockCache::newPiece(int64_t at, int64_t n) {
    // A piece that starts here but is too short for this request gives way.
    if (const auto* old = pieceIndex_.find(at)) dropPiece(*old);
    while (!pieces_.empty() && pieceBytes_ + n > PIECE_BYTES) dropPiece(std::prev(pieces_.end()));
    pieces_.emplace_front();
    Block& piece = pieces_.front();
    piece.start = at;
    piece.length = n;
    piece.lastUse = ++useClock_;
    pieceIndex_.set(at, pieces_.begin());
    pieceBytes_ += n;
    return piece;
}

ImageBlockCache::Block& ImageBlockCache::loadPiece(int64_t at, int64_t n) {
    Block& piece = newPiece(at, n);
    piece.bytes.swap(sparePiece_);
    fill(piece, at, n);
    return piece;
}

void ImageBlockCache::keepFollowUp(int64_t at, const LaneRead& read) {
    Block& piece = newPiece(at, int64_t(SECTOR_SIZE) + read.followUpBytes);
    // The lane grows new storage for its next head.
    piece.bytes.swap(headBytes_);
    piece.followUp = true;
    // Not whole: each sector is read alone when asked, as a read as asked would give it.
    piece.whole = read.whole && read.followUpWhole;
}

void ImageBlockCache::dropPiece(std::list<Block>::iterator piece) {
    // Cleared before the piece is destroyed, or the next lookup would follow a dangling pointer.
    if (lastHit_ == &*piece) lastHit_ = nullptr;
    pieceBytes_ -= piece->length;
    pieceIndex_.erase(piece->start);
    // A follow-up's storage goes with it: as the spare, each small piece read
    // as asked would hold a whole cluster's worth.
    if (!piece->followUp) sparePiece_.swap(piece->bytes);
    pieces_.erase(piece);
}

ImageBlockCache::Block& ImageBlockCache::tableSlot(int64_t index) {
    // Only asked for while there is room: blocks never move, so lastHit_ stays valid.
    tableBlocks_.emplace_front();
    tableIndex_.set(index, tableBlocks_.begin());
    return tableBlocks_.front();
}

void ImageBlockCache::fill(Block& block, int64_t start, int64_t length) {
    // The storage never shrinks here, so length, not bytes.size(), tells how much of it is valid.
    block.bytes.resize(size_t(std::max(length, int64_t(block.bytes.size()))));
    block.start = start;
    block.length = length;
    block.lastUse = ++useClock_;
    block.whole = readFromDevice(start, std::span<uint8_t>(block.bytes).first(size_t(length)));
}

bool ImageBlockCache::copyOut(Block& block, int64_t at, std::span<uint8_t> out, const uint8_t** inPlace) {
    block.lastUse = ++useClock_;
    lastHit_ = &block;
    // A bad sector does not spoil its neighbours: they are still answered, at the price of a
    // device read each time. The bytes are then in out, so *inPlace is not set.
    if (!block.whole) return readSectorsAlone(at, out);
    const uint8_t* bytes = block.bytes.data() + (at - block.start);
    if (inPlace != nullptr) {
        *inPlace = bytes;
        return true;
    }
    std::memcpy(out.data(), bytes, out.size());
    return true;
}

bool ImageBlockCache::readHead(int64_t at, std::span<uint8_t> out, int64_t stride, bool steady,
                              const uint8_t** inPlace) {
    // Reads of other heads (a subdirectory checked, a parent) may come between
    // the scan's own: the lane goes on where the scan does.
    const bool continues = headLane_.stride > 0 && at == lastLaneHead_ + headLane_.stride;
    StreamReadAhead* ahead = steady || continues ? started(headAhead_) : headAhead_.get();
    if (ahead == nullptr) return readFromDevice(at, out);
    // Reads at 5120, 9216 and 13312 have a stride of 4096: the lane starts at 13312 % 4096 = 1024,
    // and the last read has index 13312 / 4096 = 3.
    if (steady && !continues) headLane_ = ReadLane{at % stride, stride, SECTOR_SIZE};
    LaneRead read;
    bool held = false;
    // Only a read in sequence takes from the lane and moves lastLaneHead_. One that merely falls
    // on the lane peeks, so the scan can go on from its own place.
    if (steady || continues) {
        lastLaneHead_ = at;
        held = ahead->take(headLane_, at / headLane_.stride, headBytes_, read);
    } else if (headLane_.stride > 0 && at % headLane_.stride == headLane_.start) {
        held = ahead->peek(headLane_, at / headLane_.stride, headBytes_, read);
    }
    if (!held) return readFromDevice(at, out);
    // A directory's listing asks for the rest of its cluster next.
    if (read.followUpBytes > 0) {
        // Copied first, because keepFollowUp() swaps headBytes_ away into the new piece.
        if (read.whole) copySector(out.data(), headBytes_.data());
        keepFollowUp(at, read);
    } else if (read.whole && inPlace != nullptr) {
        *inPlace = headBytes_.data();
    } else if (read.whole) {
        copySector(out.data(), headBytes_.data());
    }
    return read.whole;
}

bool ImageBlockCache::readFromDevice(int64_t offset, std::span<uint8_t> out) { return device_.readAt(offset, out); }

// Stops at the first sector that fails; those before it are already in out.
bool ImageBlockCache::readSectorsAlone(int64_t offset, std::span<uint8_t> out) {
    for (size_t done = 0; done < out.size(); done += SECTOR_SIZE) {
        if (!readFromDevice(offset + int64_t(done), out.subspan(done, SECTOR_SIZE))) return false;
    }
    return true;
}

}  // namespace salvor
