#include "platform/ImageBlockCache.h"

#include <algorithm>
#include <cstring>

namespace salvor {

ImageBlockCache::Block& ImageBlockCache::blockFor(int64_t index) {
    Block* victim = &blocks_[0];
    for (Block& block : blocks_) {
        if (block.index == index) {
            block.lastUse = ++useClock_;
            return block;
        }
        if (block.lastUse < victim->lastUse) victim = &block;
    }
    int64_t start = index * BLOCK_BYTES;
    int64_t length = std::min(BLOCK_BYTES, diskBytes_ - start);
    victim->bytes.resize(size_t(BLOCK_BYTES));
    victim->index = index;
    victim->lastUse = ++useClock_;
    victim->whole = device_.readAt(start, std::span<uint8_t>(victim->bytes).first(size_t(length)));
    return *victim;
}

bool ImageBlockCache::readSectorsAlone(int64_t offset, std::span<uint8_t> out) {
    for (size_t done = 0; done < out.size(); done += int64_t(SECTOR_SIZE)) {
        if (!device_.readAt(offset + int64_t(done), out.subspan(done, int64_t(SECTOR_SIZE)))) return false;
    }
    return true;
}

bool ImageBlockCache::read(int64_t offset, std::span<uint8_t> out) {
    if (offset < 0 || offset % int64_t(SECTOR_SIZE) != 0 || out.size() % int64_t(SECTOR_SIZE) != 0) return false;
    if (int64_t(out.size()) > diskBytes_ - offset) return false;
    if (int64_t(out.size()) >= DIRECT_READ_BYTES && device_.readAt(offset, out)) return true;
    size_t done = 0;
    while (done < out.size()) {
        int64_t at = offset + int64_t(done);
        int64_t inBlock = at % BLOCK_BYTES;
        size_t piece = size_t(std::min<int64_t>(int64_t(out.size() - done), BLOCK_BYTES - inBlock));
        Block& block = blockFor(at / BLOCK_BYTES);
        std::span<uint8_t> target = out.subspan(done, piece);
        if (block.whole) {
            std::memcpy(target.data(), block.bytes.data() + inBlock, piece);
        } else if (!readSectorsAlone(at, target)) {
            return false;
        }
        done += piece;
    }
    return true;
}

}  // namespace salvor
