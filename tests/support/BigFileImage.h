#pragma once
// Files of gigabytes put by hand into a FAT32 MkfsImage: their FAT chains and
// directory slots written at their offsets, their data clusters left as holes
// but for marked bytes, so the image stays sparse (mtools would write every
// byte). A copy is then checked at the marked offsets alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/MkfsImage.h"

namespace salvor::test {

/// count clusters from first, one piece of a file's chain.
struct ClusterRun {
    uint32_t first = 0;
    uint32_t count = 0;
};

struct BigFile {
    std::string name11;  // the 11 bytes of the slot's name and extension
    uint32_t size = 0;
    std::vector<ClusterRun> pieces;  // in file order
    uint16_t time = 0;
    uint16_t date = 0;

    uint32_t firstCluster() const { return pieces.empty() ? 0 : pieces.front().first; }
    uint32_t clusterCount() const;
    /// The disk cluster that holds the file's cluster number index (from 0).
    uint32_t clusterAt(uint32_t index) const;
};

/// The byte a marked file offset holds: never 0, and different from its
/// neighbours', so a copy that lands a cluster elsewhere shows.
uint8_t markAt(int64_t offset);

/// The file offsets that carry a mark: the first and the last byte of the
/// first and last cluster of every piece and of the clusters either side of
/// 2 GB, and the file's last byte.
std::vector<int64_t> markedOffsets(const BigFile& file, int32_t bytesPerCluster);

class BigFileWriter {
public:
    explicit BigFileWriter(MkfsImage& image);
    ~BigFileWriter();
    BigFileWriter(const BigFileWriter&) = delete;
    BigFileWriter& operator=(const BigFileWriter&) = delete;

    /// Chains the pieces in both FAT copies, writes the slot at the first
    /// never-used index of the directory's first cluster and the marks (and a
    /// byte after the file's end in its last cluster, which no copy may take).
    bool place(uint32_t directoryCluster, const BigFile& file);
    /// Only the slot: another entry over chains already written.
    bool putSlot(uint32_t directoryCluster, const BigFile& file);
    const std::string& error() const { return error_; }

private:
    bool writeAt(int64_t offset, const void* bytes, size_t length);
    bool writeChain(const BigFile& file);
    bool writeMarks(const BigFile& file);
    std::optional<int64_t> freeSlotOffset(uint32_t directoryCluster);
    int64_t clusterOffset(uint32_t cluster) const;

    MkfsImage& image_;
    int fd_ = -1;
    std::string error_;
};

/// Compares a copy with the file at the marked offsets, at a hole in the middle
/// of each marked cluster and by its size; empty when they agree, else the
/// first difference.
std::string compareCopy(const std::string& path, const BigFile& file, int32_t bytesPerCluster);

}  // namespace salvor::test
