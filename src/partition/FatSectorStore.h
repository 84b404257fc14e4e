#pragma once
// Every good FAT sector read, kept by its place in the FAT for the rest of the
// run, so that chains jumping back and forth over a FAT of any size read each
// sector once. Memory is taken in pieces as sectors are first kept: a FAT of
// 61 MiB costs what is read of it, and a FAT size typed far past the disk
// costs little more than the sectors the disk gives. A failed read is never
// kept: such a sector is asked of the disk again, as the bad-sector count
// expects.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/SectorSize.h"

namespace salvor {

class FatSectorStore {
public:
    /// The unit in which sectors take memory (64 KiB).
    static constexpr int32_t PIECE_SECTORS = 128;
    /// Pieces under one index block: an index block of 32 KiB per 64 MiB of FAT.
    static constexpr int32_t PIECES_PER_INDEX = 1024;

    /// The FAT kept: sectors first … first + sectors - 1 (absolute numbers). A
    /// FAT other than the one covered drops every sector kept.
    void cover(int32_t first, int32_t sectors);
    bool covers(int32_t first, int32_t sectors) const { return first == first_ && sectors == sectors_; }

    /// The kept bytes of the sector, or null; valid as long as the FAT is covered.
    const uint8_t* find(int32_t sector) const {
        const int64_t at = int64_t(sector) - first_;
        if (at < 0 || at >= keepable_) return nullptr;
        const Index* index = indexes_[size_t(at / SECTORS_PER_INDEX)].get();
        if (index == nullptr) return nullptr;
        const Slot& slot = (*index)[size_t(at / PIECE_SECTORS % PIECES_PER_INDEX)];
        const auto inPiece = size_t(at % PIECE_SECTORS);
        // A bit is set only once its piece is held.
        if (!slot.holds(inPiece)) return nullptr;
        return slot.piece->bytes + inPiece * SECTOR_SIZE;
    }
    /// Keeps bytes as the sector; returns the kept copy, or null for a sector
    /// outside the FAT covered or when the host has no memory for its piece
    /// (what was kept before stays).
    const uint8_t* keep(int32_t sector, ConstSectorBuffer bytes);

    /// The memory the store takes: its pieces and index.
    int64_t bytesHeld() const;

private:
    static constexpr int64_t SECTORS_PER_INDEX = int64_t(PIECE_SECTORS) * PIECES_PER_INDEX;

    struct Piece {
        // Left uninitialised: a sector's bytes are read only once its bit is set,
        // and pages are touched only as sectors land in them.
        uint8_t bytes[size_t(PIECE_SECTORS) * SECTOR_SIZE];
    };
    // A piece's place and its kept bits share one line of the index: a chain
    // that jumps to another sector waits for one load before the sector's bytes.
    struct alignas(32) Slot {
        std::unique_ptr<Piece> piece;
        std::array<uint64_t, PIECE_SECTORS / 64> kept{};
        bool holds(size_t k) const { return (kept[k / 64] >> (k % 64) & 1) != 0; }
    };
    using Index = std::array<Slot, PIECES_PER_INDEX>;

    int32_t first_ = 0;
    int32_t sectors_ = 0;
    int32_t keepable_ = 0;  // sectors_, or 0 when the index could not be had
    std::vector<std::unique_ptr<Index>> indexes_;
    int64_t piecesHeld_ = 0;
    int64_t indexesHeld_ = 0;
};

}  // namespace salvor
