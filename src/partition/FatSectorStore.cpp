/*
 * Keeps copies of FAT sectors in a table of index blocks and pieces, allocated only where sectors
 * land. cover sets the range and must come first, since places count from its first sector. keep
 * then copies the bytes and sets the bit that find tests.
 */
#include "partition/FatSectorStore.h"

#include <algorithm>
#include <new>

namespace salvor {

void FatSectorStore::cover(int32_t first, int32_t sectors) {
    if (covers(first, sectors)) return;
    first_ = first;
    sectors_ = sectors;
    keepable_ = 0;
    // The swap also gives back the old table's storage, which clear would hold on to.
    std::vector<std::unique_ptr<Index>>().swap(indexes_);
    piecesHeld_ = indexesHeld_ = 0;
    // One pointer per 64 MiB of FAT: 128 KiB for the largest size that can be typed.
    const int32_t keepable = std::max(sectors, 0);
    try {
        indexes_.resize(size_t((int64_t(keepable) + SECTORS_PER_INDEX - 1) / SECTORS_PER_INDEX));
    } catch (const std::bad_alloc&) {
        return;  // nothing is kept: every sector is read as asked
    }
    // Set last: while it is 0, keep and find turn down every sector.
    keepable_ = keepable;
}

const uint8_t* FatSectorStore::keep(int32_t sector, ConstSectorBuffer bytes) {
    const int64_t at = int64_t(sector) - first_;
    if (at < 0 || at >= keepable_) return nullptr;
    std::unique_ptr<Index>& index = indexes_[size_t(at / SECTORS_PER_INDEX)];
    if (!index) {
        index.reset(new (std::nothrow) Index());
        if (!index) return nullptr;
        ++indexesHeld_;
    }
    // Place 131300 is in index block 1, slot 1, sector 100 of the piece: word 1, bit 36.
    Slot& slot = (*index)[size_t(at / PIECE_SECTORS % PIECES_PER_INDEX)];
    if (!slot.piece) {
        slot.piece.reset(new (std::nothrow) Piece);
        if (!slot.piece) return nullptr;
        ++piecesHeld_;
    }
    const auto inPiece = size_t(at % PIECE_SECTORS);
    uint8_t* kept = slot.piece->bytes + inPiece * SECTOR_SIZE;
    copySector(kept, bytes.data());
    slot.kept[inPiece / 64] |= uint64_t(1) << (inPiece % 64);
    return kept;
}

int64_t FatSectorStore::bytesHeld() const {
    return piecesHeld_ * int64_t(sizeof(Piece)) + indexesHeld_ * int64_t(sizeof(Index)) +
           int64_t(indexes_.capacity() * sizeof(indexes_[0]));
}

}  // namespace salvor
