/*
 * Writes large files into a FAT32 image straight through a file descriptor and later checks a copy
 * of them byte by byte at chosen places. Placing a file runs in three steps: link its pieces in
 * the FAT, write the marks into its clusters, then write the directory slot. The writer and the
 * comparison share no record of what was written; both derive the offsets and values from the same
 * functions, so they must be given the same file description and cluster size. A failed write
 * stops the placing and leaves its reason in the writer's error text.
 */
#include "support/BigFileImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace salvor::test {

namespace {

constexpr int SLOT_BYTES = 32;
constexpr uint8_t ATTR_ARCHIVE = 0x20;
constexpr uint32_t FAT32_END = 0x0FFFFFFF;
// The first offset that no longer fits a signed 32-bit integer, so the clusters on both sides of
// it are worth marking.
constexpr int64_t TWO_GB = int64_t(1) << 31;
// Lies in the last cluster just after the file's end: a copy that took the
// whole cluster would grow by it.
constexpr uint8_t PAST_END_BYTE = 0xEE;

// Lowest byte first, as FAT stores its numbers: 0x0FFFFFFF at width 4 becomes FF FF FF 0F.
void putLe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

/// File cluster indices whose first and last bytes carry marks.
std::set<uint32_t> markedClusters(const BigFile& file, int32_t bytesPerCluster) {
    std::set<uint32_t> indices;
    uint32_t start = 0;
    for (const ClusterRun& piece : file.pieces) {
        // start counts clusters within the file, not on the disk. Each piece needs a count of at
        // least 1, or the index of its last cluster would fall before its first.
        indices.insert(start);
        indices.insert(start + piece.count - 1);
        start += piece.count;
    }
    // Strictly greater, so that the cluster beginning at 2 GB belongs to the file. With 32768-byte
    // clusters the pair is 65535 and 65536.
    if (file.size > TWO_GB) {
        const uint32_t at2Gb = uint32_t(TWO_GB / bytesPerCluster);
        indices.insert(at2Gb - 1);
        indices.insert(at2Gb);
    }
    return indices;
}

}  // namespace

uint32_t BigFile::clusterCount() const {
    uint32_t n = 0;
    for (const ClusterRun& piece : pieces) n += piece.count;
    return n;
}

// Walks the pieces, taking off the length of each one passed. With pieces of 3 clusters from 10
// and 2 from 50, index 4 becomes 1 in the second piece, giving cluster 51. An index past the chain
// gives 0, which is no data cluster.
uint32_t BigFile::clusterAt(uint32_t index) const {
    for (const ClusterRun& piece : pieces) {
        if (index < piece.count) return piece.first + index;
        index -= piece.count;
    }
    return 0;
}

uint8_t markAt(int64_t offset) {
    const uint64_t mixed = uint64_t(offset) * 0x9E3779B97F4A7C15u;
    // The top byte modulo 255 lies in 0 to 254, so the mark lies in 1 to 255 and can't be mistaken
    // for the zeros of a hole.
    return uint8_t(1 + (mixed >> 56) % 255);
}

std::vector<int64_t> markedOffsets(const BigFile& file, int32_t bytesPerCluster) {
    std::set<int64_t> offsets;
    for (uint32_t k : markedClusters(file, bytesPerCluster)) {
        const int64_t first = int64_t(k) * bytesPerCluster;
        for (int64_t at : {first, first + bytesPerCluster - 1}) {
            // The last cluster may be only partly used, so its end can lie beyond the file. The
            // set also merges offsets that coincide, as in a piece of one cluster.
            if (at < int64_t(file.size)) offsets.insert(at);
        }
    }
    if (file.size > 0) offsets.insert(int64_t(file.size) - 1);
    return {offsets.begin(), offsets.end()};
}

BigFileWriter::BigFileWriter(MkfsImage& image) : image_(image) {
    fd_ = ::open(image.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) error_ = "cannot open " + image.path();
}

BigFileWriter::~BigFileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

bool BigFileWriter::writeAt(int64_t offset, const void* bytes, size_t length) {
    if (fd_ < 0) return false;
    // A short write counts as a failure too.
    if (::pwrite(fd_, bytes, length, off_t(offset)) != ssize_t(length)) {
        error_ = "cannot write at " + std::to_string(offset);
        return false;
    }
    return true;
}

int64_t BigFileWriter::clusterOffset(uint32_t cluster) const {
    return image_.layout().clusterSector(cluster) * IMAGE_SECTOR;
}

// Each piece is one write per FAT copy: its links, and the jump to the next
// piece or the end mark in its last entry.
bool BigFileWriter::writeChain(const BigFile& file) {
    const FsLayout& layout = image_.layout();
    for (size_t p = 0; p < file.pieces.size(); ++p) {
        const ClusterRun& piece = file.pieces[p];
        std::vector<uint8_t> entries(size_t(piece.count) * 4);
        for (uint32_t i = 0; i < piece.count; ++i) {
            const bool last = i + 1 == piece.count;
            // Pieces of 3 clusters from 10 and 2 from 50 give the entries 11, 12, 50 and then 51,
            // end mark.
            const uint32_t next = !last ? piece.first + i + 1
                                  : p + 1 < file.pieces.size() ? file.pieces[p + 1].first
                                                               : FAT32_END;
            putLe(entries, size_t(i) * 4, next, 4);
        }
        for (int copy = 0; copy < 2; ++copy) {
            const int64_t fat = (layout.fatStart() + int64_t(copy) * layout.fatSectors) * IMAGE_SECTOR;
            if (!writeAt(fat + int64_t(piece.first) * 4, entries.data(), entries.size())) return false;
        }
    }
    return true;
}

bool BigFileWriter::writeMarks(const BigFile& file) {
    const int32_t bytesPerCluster = image_.layout().bytesPerCluster();
    for (int64_t at : markedOffsets(file, bytesPerCluster)) {
        const uint32_t cluster = file.clusterAt(uint32_t(at / bytesPerCluster));
        const uint8_t mark = markAt(at);
        if (!writeAt(clusterOffset(cluster) + at % bytesPerCluster, &mark, 1)) return false;
    }
    // A 5000-byte file in 4096-byte clusters has a tail of 904, the first unused byte of its
    // second cluster. A file that fills its last cluster has no such byte. The pieces must hold
    // just as many clusters as the size needs, since the chain's last cluster is taken as the one
    // where the file ends.
    const int64_t tail = int64_t(file.size) % bytesPerCluster;
    if (file.size == 0 || tail == 0) return true;
    const uint32_t last = file.clusterAt(file.clusterCount() - 1);
    return writeAt(clusterOffset(last) + tail, &PAST_END_BYTE, 1);
}

std::optional<int64_t> BigFileWriter::freeSlotOffset(uint32_t directoryCluster) {
    const int32_t bytesPerCluster = image_.layout().bytesPerCluster();
    const int64_t start = clusterOffset(directoryCluster);
    const std::vector<uint8_t> bytes = image_.read(start, bytesPerCluster);
    for (int32_t at = 0; at + SLOT_BYTES <= bytesPerCluster; at += SLOT_BYTES) {
        // A deleted slot keeps a nonzero first byte, so it is passed over and not reused.
        if (std::all_of(bytes.begin() + at, bytes.begin() + at + 8, [](uint8_t b) { return b == 0; })) return start + at;
    }
    error_ = "no free slot in cluster " + std::to_string(directoryCluster);
    return std::nullopt;
}

bool BigFileWriter::putSlot(uint32_t directoryCluster, const BigFile& file) {
    const std::optional<int64_t> at = freeSlotOffset(directoryCluster);
    if (!at || file.name11.size() != 11) return false;
    std::vector<uint8_t> slot(SLOT_BYTES, 0);
    std::copy(file.name11.begin(), file.name11.end(), slot.begin());
    slot[11] = ATTR_ARCHIVE;
    // The first cluster is split in two halves: 0x00012345 puts 1 at byte 20 and 0x2345 at byte
    // 26.
    putLe(slot, 20, file.firstCluster() >> 16, 2);
    putLe(slot, 22, file.time, 2);
    putLe(slot, 24, file.date, 2);
    putLe(slot, 26, file.firstCluster() & 0xFFFF, 2);
    putLe(slot, 28, file.size, 4);
    return writeAt(*at, slot.data(), slot.size());
}

bool BigFileWriter::place(uint32_t directoryCluster, const BigFile& file) {
    // The slot comes last, so a failure in the chain or the marks leaves no directory entry
    // pointing at them.
    return writeChain(file) && writeMarks(file) && putSlot(directoryCluster, file);
}

std::string compareCopy(const std::string& path, const BigFile& file, int32_t bytesPerCluster) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return path + ": " + error.message();
    // Compared before any byte is read: a copy that ran on to the end of its last cluster is
    // caught here.
    if (size != file.size) return path + ": size " + std::to_string(size) + ", not " + std::to_string(file.size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return path + ": cannot open";
    std::string difference;
    auto expectByte = [&](int64_t at, uint8_t want) {
        uint8_t got = 0;
        // Once a difference is found, later calls do nothing, so the first one is kept.
        if (!difference.empty()) return;
        if (::pread(fd, &got, 1, off_t(at)) != 1) {
            difference = "cannot read offset " + std::to_string(at);
        } else if (got != want) {
            difference = "offset " + std::to_string(at) + ": " + std::to_string(got) + ", not " + std::to_string(want);
        }
    };
    for (int64_t at : markedOffsets(file, bytesPerCluster)) expectByte(at, markAt(at));
    for (uint32_t k : markedClusters(file, bytesPerCluster)) {
        // Half a cluster in, away from the marks at both ends: in 4096-byte clusters, cluster 3 is
        // checked at 14336.
        const int64_t hole = int64_t(k) * bytesPerCluster + bytesPerCluster / 2;
        if (hole < int64_t(file.size)) expectByte(hole, 0);
    }
    ::close(fd);
    return difference;
}

}  // namespace salvor::test
