#pragma once
// Reads of a host disk, an image file or a block device alike, through large
// aligned blocks kept in memory, so that each byte of it is read from the
// kernel about once per search:
// - FAT-area blocks are kept, up to TABLE_BYTES, in small blocks: the caller
//   keeps the FAT sectors it has read, so these only spare the sectors next
//   to one, in both copies, a read of their own;
// - data-area blocks are read whole only for the scan's stream of nearby
//   sectors and kept in a few blocks; any other data read (a directory far
//   from the scan, the cluster heads of large clusters) is read exactly as
//   asked, since its block would be read again when the scan gets there;
// - where the device allows it, a second thread reads ahead of the scan (the
//   blocks after its block, or the heads after its head at their stride)
//   while the scan works on what it has; a directory's head comes with the
//   rest of its cluster, kept as a piece for the listing that follows;
// - a block whose read fails, and any block near a failed read, is read
//   sector by sector (GuardedDevice).

#include <cstdint>
#include <list>
#include <memory>
#include <span>

#include "base/OffsetIndex.h"
#include "platform/GuardedDevice.h"
#include "platform/Platform.h"
#include "platform/ReadBytes.h"
#include "platform/StreamReadAhead.h"

namespace salvor {

class ImageBlockCache {
public:
    // Small enough that a block stays in the processor's cache while its
    // sectors are handed out: 1 MiB blocks made a scan markedly slower.
    static constexpr int64_t BLOCK_BYTES = int64_t(64) << 10;
    static constexpr int DATA_BLOCK_COUNT = 4;
    // Data reads away from the scan, kept as read. Small: the path walks keep
    // what they decode of each parent, so pieces are seldom asked for again,
    // and every page of fresh memory costs a fault that costs more than a
    // read of it from the page cache (16 MiB here cost 15% of a scan of 4 KB
    // clusters on one processor, with no read fewer).
    static constexpr int64_t PIECE_BYTES = int64_t(1) << 20;
    // Small, since chain look-ups ask for FAT sectors all over the FAT: a
    // block holds the sectors a chain reaches next, not a region read again.
    static constexpr int64_t TABLE_BLOCK_BYTES = int64_t(4) << 10;
    // Both copies of a FAT up to 2 MiB. Once a larger FAT fills them, a FAT
    // read that no block holds is read as asked: the caller keeps every FAT
    // sector it reads, and blocks let go before their neighbours are asked
    // for would only read each part of the FAT twice.
    static constexpr int64_t TABLE_BYTES = int64_t(4) << 20;
    static constexpr int TABLE_BLOCK_COUNT = int(TABLE_BYTES / TABLE_BLOCK_BYTES);
    // Single sectors closer than this to the previous one are the scan's
    // stream and read as whole blocks; farther ones are read alone. Measured
    // on a cold page cache, reading 32 KB clusters whole beat reading their
    // heads by 40% (the disk streams, where heads cost a seek each); with the
    // image cached, heads alone were 15% faster. A real disk is cold.
    static constexpr int64_t STREAM_STRIDE_BYTES = int64_t(64) << 10;
    // A data run this long goes straight to the device (a pass over the whole disk).
    static constexpr int64_t DIRECT_READ_BYTES = BLOCK_BYTES / 2;
    // Reads ahead of the scan (8 MiB of blocks): the scan's work comes in bursts
    // where directories lie close together, and a shallow window leaves the
    // reader idle through them and the scan waiting after them.
    static constexpr int READ_AHEAD_BLOCKS = 128;
    // Two threads copy the image's blocks from the kernel at about twice the
    // speed of one, where there are processors for them beside the scan. The
    // heads of large clusters are read by one: a second only contends with it.
    static constexpr int PROCESSORS_FOR_TWO_BLOCK_READERS = 4;

    /// diskBytes: the part of the image that belongs to the disk (whole
    /// sectors); processors: how many the process may run on, which bounds
    /// the threads that read ahead.
    ImageBlockCache(BlockDevice& device, int64_t diskBytes, int processors)
        : device_(device), diskBytes_(diskBytes), processors_(processors) {}
    ImageBlockCache(const ImageBlockCache&) = delete;
    ImageBlockCache& operator=(const ImageBlockCache&) = delete;

    /// Whole sectors at a sector-aligned offset inside the disk. Each sector
    /// gives what its own single read would: a block that cannot be read whole
    /// is read sector by sector.
    bool read(int64_t offset, std::span<uint8_t> out, DiskArea area = DiskArea::data);

    /// count data sectors at a sector-aligned offset, handed over where they
    /// lie, not copied: valid until the next read. One sector is read as
    /// read() reads it (the scan's stream goes on through it), and lands in a
    /// spare buffer where no block holds it whole; null when the read fails.
    /// A longer run only where one block or piece holds it whole already (a
    /// directory's chunk): read here, it would only split the larger reads of
    /// the caller's own cache. Null otherwise.
    const uint8_t* sectorsInPlace(int64_t offset, int count);

    /// Of the one-sector data reads at offset, offset + strideBytes, …
    /// (count of them), the leading ones that one whole data block holds, as
    /// those reads would find them; nothing is read or changed. takeStride()
    /// then leaves the cache as taken one-sector reads would have.
    HeldStride heldStride(int64_t offset, int64_t strideBytes, int count) const;
    void takeStride(int64_t offset, int64_t strideBytes, int count);

    /// Bytes asked of the device so far.
    int64_t bytesRead() const;

    /// Which heads read ahead are read on to the next head; an empty rule for
    /// none. A hint: it changes what is read early, never what a read gives.
    void noteHeadFollowUp(FollowUpRule rule);

private:
    /// Bytes from start on; an aligned block or a piece read as asked.
    struct Block {
        int64_t start = -1;
        int64_t length = 0;
        bool whole = false;  // the read succeeded
        bool followUp = false;  // a head with its follow-up, handed over by the read-ahead
        uint64_t lastUse = 0;
        ReadBytes bytes;
        bool holds(int64_t at, int64_t n) const { return start >= 0 && at >= start && at + n <= start + length; }
    };
    /// A held block or piece that holds the n bytes at at, or null.
    Block* heldFor(int64_t at, int64_t n, DiskArea area);
    /// The data block a one-sector read at at would be served from, where
    /// heldFor() finds it without looking at pieces: its index, or -1.
    int dataBlockFor(int64_t at) const;
    Block& loadBlock(int64_t index, DiskArea area);
    /// Puts the stream's block index into block from the read-ahead; false when it has none.
    bool takeReadAhead(Block& block, int64_t index);
    /// A far single sector: from the read-ahead of heads when the last reads
    /// came at one stride or it is the lane's next head, else straight from
    /// the device (or from the lane, if it holds the sector already).
    bool readHead(int64_t at, std::span<uint8_t> out, int64_t stride, bool steady, const uint8_t** inPlace);
    /// The threads that read ahead of the blocks or the heads: none on one
    /// processor, which the scan has.
    int readersOf(bool blocks) const;
    /// The read-ahead in ahead, started if the device allows it; null otherwise.
    StreamReadAhead* started(std::unique_ptr<StreamReadAhead>& ahead);
    /// The piece that holds the n bytes at at, found by its start or, for a
    /// head's follow-up, by the head at or below at; null when none does.
    Block* pieceFor(int64_t at, int64_t n);
    /// A piece of n bytes at at, made room for and indexed, with no storage yet.
    Block& newPiece(int64_t at, int64_t n);
    Block& loadPiece(int64_t at, int64_t n);
    /// Keeps the head at at and its follow-up, as the lane handed them over in headBytes_.
    void keepFollowUp(int64_t at, const LaneRead& read);
    void dropPiece(std::list<Block>::iterator piece);
    /// A new block to hold FAT block index, while the budget has room.
    Block& tableSlot(int64_t index);
    bool tableOutgrown() const { return tableBlocks_.size() >= size_t(TABLE_BLOCK_COUNT); }
    static int64_t blockBytes(DiskArea area) { return area == DiskArea::table ? TABLE_BLOCK_BYTES : BLOCK_BYTES; }
    void fill(Block& block, int64_t start, int64_t length);
    /// read(); for a one-sector read, inPlace (when not null) is set to the
    /// bytes where a whole block or the head lane holds them instead of
    /// copying them into out.
    bool readOrPoint(int64_t offset, std::span<uint8_t> out, DiskArea area, const uint8_t** inPlace);
    /// The bytes of a whole held block or piece that holds the run, or null.
    const uint8_t* heldInPlace(int64_t offset, int64_t length);
    bool copyOut(Block& block, int64_t at, std::span<uint8_t> out, const uint8_t** inPlace = nullptr);
    bool readFromDevice(int64_t offset, std::span<uint8_t> out);
    bool readSectorsAlone(int64_t offset, std::span<uint8_t> out);
    /// Whether a data read that nothing holds is read as whole blocks.
    bool joinsStream(int64_t index, bool single, bool nearPrevious);

    // Every read goes through it, the read-ahead's too: a block near a failed
    // read is read sector by sector.
    GuardedDevice device_;
    int64_t diskBytes_;
    int processors_;
    Block dataBlocks_[DATA_BLOCK_COUNT];
    std::list<Block> pieces_;  // most recently used first
    OffsetIndex<std::list<Block>::iterator> pieceIndex_;  // by start
    int64_t pieceBytes_ = 0;
    ReadBytes sparePiece_;  // the storage of the piece dropped last, for the next one
    Block* lastHit_ = nullptr;
    std::list<Block> tableBlocks_;  // the first TABLE_BLOCK_COUNT read, kept
    OffsetIndex<std::list<Block>::iterator> tableIndex_;  // by block index
    uint64_t useClock_ = 0;
    int64_t lastSingle_ = -1;       // offset of the previous single-sector data read
    int64_t lastStride_ = 0;        // how far it lay from the one before
    int64_t streamBlock_ = -2;      // the block the stream last read whole
    // Started with the scan's first block, or its first steady heads.
    std::unique_ptr<StreamReadAhead> blockAhead_;
    std::unique_ptr<StreamReadAhead> headAhead_;
    ReadBytes headBytes_;
    ReadBytes spareSector_;  // where a sector handed over in place lands when no block holds it
    FollowUpRule headFollowUp_;
    ReadLane headLane_;          // the heads' lane, stride 0 before there is one
    int64_t lastLaneHead_ = -1;  // the head the lane served last
};

}  // namespace salvor
