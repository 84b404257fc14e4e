/*
 * Narrows the cluster sizes a layout leaves open by scoring them against what the disk holds.
 * Slots read from the root and from the directory heads feed two tests: a file's FAT chain length
 * is compared with its size, and a directory's first sectors are examined where each open size
 * puts them. Both add to counters per size, which are compared only at the end, and there one
 * rejected directory outweighs any number of file votes. The root and the heads must come first,
 * since their slots supply the subdirectories tested last. Directory reads and FAT blocks are
 * cached, and fixed caps bound the work.
 */
#include "locate/LocateEvidence.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <vector>

#include "base/ByteOrder.h"
#include "fat/DirEntry.h"
#include "fat/DirectoryPlausibility.h"

namespace salvor {

namespace {

// Bounds on the reads, whatever the disk holds.
constexpr int FAT_BLOCK_SECTORS = 32;
constexpr size_t FAT_BLOCKS = 48;          // 1536 sectors of the first FAT copy
constexpr int64_t ROOT_AREA_SECTORS = 64;  // 1024 root entries
// Counts only heads that fit the size under test; the next limit counts the heads examined, so a
// size that few heads fit does not walk the whole list.
constexpr size_t HEADS_PER_SIZE = 4;
constexpr size_t HEADS_LOOKED_AT = 4096;
constexpr size_t SUBDIRECTORIES = 4;
constexpr size_t FILES = 64;
// The search tests this much of a directory's first cluster.
constexpr int CHUNK_SECTORS = 8192 / SECTOR_SIZE;

// The top four bits of a FAT32 entry are reserved, so they are masked off before a value is
// compared with the end mark.
constexpr uint32_t FAT16_END = 0xFFF8, FAT32_END = 0x0FFFFFF8, FAT32_ENTRY_BITS = 0x0FFFFFFF;

using Counts = std::array<int32_t, CLUSTER_SHIFTS>;

// Good for one weighing: the counters and caches are never reset, and the reader, disk and layout
// are held by reference, so they must outlive it.
class Weigher {
public:
    Weigher(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& layout, int64_t diskSectors)
        : reader_(reader), disk_(disk), layout_(layout), diskSectors_(diskSectors) {}

    SizeVerdict weigh(std::span<const DirectoryHeadRecord> heads);

private:
    bool open(int shift) const { return (layout_.openShifts >> shift & 1) != 0; }
    // Needs at least one open size: with no bit set the result would be 32, too far for the shifts
    // made with it. weigh() returns early in that case.
    int smallestOpen() const { return std::countr_zero(uint32_t(layout_.openShifts)); }
    // Cluster numbers begin at 2, so cluster 5 at shift 3 lies (5 - 2) * 8 = 24 sectors past the
    // data start.
    int64_t clusterSector(int shift, int64_t cluster) const { return layout_.dataStart + ((cluster - 2) << shift); }
    int64_t lastCluster(int shift) const {
        return int64_t(searchClusterCount(layout_.fatStart, layout_.fatSectors, int64_t(1) << shift, diskSectors_)) + 1;
    }
    const std::vector<uint8_t>* sectors(int64_t first, int count);
    void weighRoot();
    void weighHeads(std::span<const DirectoryHeadRecord> heads);
    void weighSubdirectories();
    void weighSlots(std::span<const uint8_t> bytes);
    void weighFile(int64_t cluster, uint32_t size);
    void weighDirectoryAt(int shift, int64_t sector);
    int64_t chainLength(int64_t start, int64_t mostClusters);
    bool fatEntry(int64_t cluster, uint32_t& value);
    SizeVerdict verdict() const;

    DiskReader& reader_;
    const DiskInfo& disk_;
    const LayoutCandidate& layout_;
    int64_t diskSectors_;
    std::map<std::pair<int64_t, int>, std::vector<uint8_t>> read_;  // (first sector, count) → bytes, empty when unreadable
    std::map<int64_t, std::vector<uint8_t>> fatBlocks_;
    std::vector<int64_t> subdirectories_;
    // Files tried, including those whose chain gave no vote.
    size_t files_ = 0;
    Counts agreeing_{}, disagreeing_{}, implausible_{};
};

// A range that leaves the disk or cannot be read stays in the cache as an empty entry, so it is
// not tried again and gives null. The pointer stays valid through later reads, because inserting
// into a map does not move its other entries.
const std::vector<uint8_t>* Weigher::sectors(int64_t first, int count) {
    auto [at, inserted] = read_.try_emplace({first, count});
    if (inserted) {
        if (first >= 0 && first + count <= diskSectors_) {
            at->second.resize(size_t(count) * SECTOR_SIZE);
            if (!reader_.readSectors(disk_, int32_t(first), count, at->second)) at->second.clear();
        }
    }
    return at->second.empty() ? nullptr : &at->second;
}

// False when the entry lies past the FAT, its block cannot be read, or the block limit is reached;
// blocks already cached still answer after that. For two-byte entries, cluster 9000 is byte 18000,
// sector 35, so block 1 at offset 1616.
bool Weigher::fatEntry(int64_t cluster, uint32_t& value) {
    const int width = layout_.fourByteEntries() ? 4 : 2;
    const int64_t byte = cluster * width, sector = byte / SECTOR_SIZE;
    if (sector >= layout_.fatSectors) return false;
    const int64_t block = sector / FAT_BLOCK_SECTORS;
    auto found = fatBlocks_.find(block);
    if (found == fatBlocks_.end()) {
        if (fatBlocks_.size() >= FAT_BLOCKS) return false;
        const int count = int(std::min<int64_t>(FAT_BLOCK_SECTORS, layout_.fatSectors - block * FAT_BLOCK_SECTORS));
        std::vector<uint8_t> bytes(size_t(count) * SECTOR_SIZE);
        if (!reader_.readSectors(disk_, int32_t(layout_.fatStart + block * FAT_BLOCK_SECTORS), count, bytes)) bytes.clear();
        found = fatBlocks_.emplace(block, std::move(bytes)).first;
    }
    const int at = int(byte - block * FAT_BLOCK_SECTORS * SECTOR_SIZE);
    // An unreadable block is cached empty and is refused here.
    if (size_t(at + width) > found->second.size()) return false;
    value = width == 4 ? readLe32(found->second.data(), at) & FAT32_ENTRY_BITS : readLe16(found->second.data(), at);
    return true;
}

/// Clusters in the chain from start to its end mark; 0 when it breaks off or
/// runs longer than mostClusters.
int64_t Weigher::chainLength(int64_t start, int64_t mostClusters) {
    const bool wide = layout_.fourByteEntries();
    const int64_t highest = int64_t(layout_.fatSectors) * SECTOR_SIZE / (wide ? 4 : 2) - 1;
    int64_t length = 1;
    // A chain that comes back to a cluster loops: a mark left at every power
    // of two of its length is met again within twice the loop's reach, so a
    // looping chain costs its few steps, not the count a 4 GB size allows.
    int64_t mark = start, window = 1;
    for (int64_t cluster = start;; ++length) {
        uint32_t next = 0;
        // The length is tested before the read, so a chain of exactly mostClusters still counts.
        // An entry that cannot be read ends the walk like a broken chain.
        if (length > mostClusters || !fatEntry(cluster, next)) return 0;
        if (next >= (wide ? FAT32_END : FAT16_END)) return length;
        if (next < 2 || next > highest || next == mark) return 0;
        cluster = next;
        // In the loop 5, 6, 7, 5 the mark moves to 6, 7 and then 6 again at lengths 1, 2 and 4,
        // and is met at length 7.
        if (length == window) {
            mark = cluster;
            window *= 2;
        }
    }
}

void Weigher::weighFile(int64_t cluster, uint32_t size) {
    if (files_ >= FILES) return;
    ++files_;
    // The clusters needed at one sector each, plus one: a longer chain could match no size.
    const int64_t mostClusters = (int64_t(size) + SECTOR_SIZE - 1) / SECTOR_SIZE + 1;
    const int64_t length = chainLength(cluster, mostClusters);
    // A chain that breaks off votes for no size, though it has used up one of the files.
    if (length == 0) return;
    for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
        const int64_t bytes = int64_t(SECTOR_SIZE) << shift;
        // A file of 5000 bytes with a chain of 3 agrees only with 2048-byte clusters: 1024 would
        // need 5 and 4096 would need 2. A file of 300 bytes with a chain of 1 agrees with every
        // size and separates none.
        ++((int64_t(size) + bytes - 1) / bytes == length ? agreeing_ : disagreeing_)[size_t(shift)];
    }
}

void Weigher::weighSlots(std::span<const uint8_t> bytes) {
    for (size_t at = 0; at + SLOT_SIZE <= bytes.size(); at += SLOT_SIZE) {
        const uint8_t* slot = bytes.data() + at;
        // A zero first byte ends a directory; what follows is not in use.
        if (slot[0] == 0) return;
        const uint8_t attr = slot[SLOT_ATTR];
        if (slot[0] == DELETED_MARK || attr == ATTR_LONG_NAME || (attr & ATTR_VOLUME) != 0) continue;
        if (slotNameIs(slot, DOT_NAME) || slotNameIs(slot, DOT_DOT_NAME)) continue;
        const int64_t cluster = slotFirstCluster(slot);
        // Without a first cluster, as in an empty file, there is no chain to measure.
        if (cluster < 2) continue;
        if ((attr & ATTR_DIRECTORY) != 0) {
            if (subdirectories_.size() < SUBDIRECTORIES &&
                std::find(subdirectories_.begin(), subdirectories_.end(), cluster) == subdirectories_.end()) {
                subdirectories_.push_back(cluster);
            }
        } else if (uint32_t size = readLe32(slot, SLOT_SIZE_FIELD); size > 0) {
            weighFile(cluster, size);
        }
    }
}

/// The search rejects a directory whose first chunk is no directory at that size.
void Weigher::weighDirectoryAt(int shift, int64_t sector) {
    const int count = std::min(CHUNK_SECTORS, 1 << shift);
    // The read has the same length for every size, so sizes that share a sector share the cached
    // bytes. Only the part inside one cluster is tested: 4 sectors at shift 2, 16 from shift 4 up.
    const std::vector<uint8_t>* bytes = sectors(sector, CHUNK_SECTORS);
    if (bytes == nullptr) return;  // says nothing for or against
    std::span<const uint8_t> chunk(bytes->data(), size_t(count) * SECTOR_SIZE);
    if (!looksLikeDirectory(chunk, int32_t(std::min<int64_t>(lastCluster(shift), INT32_MAX)))) ++implausible_[size_t(shift)];
}

void Weigher::weighRoot() {
    if (!layout_.fourByteEntries()) {
        const int64_t rootStart = layout_.fatStart + 2 * int64_t(layout_.fatSectors);
        const int count = int(std::min<int64_t>(layout_.dataStart - rootStart, ROOT_AREA_SECTORS));
        if (count < 1) return;
        // The root area lies in the same place at every cluster size, so only its slots are
        // evidence.
        if (const std::vector<uint8_t>* bytes = sectors(rootStart, count)) weighSlots(*bytes);
        return;
    }
    // A FAT32 root usually begins at cluster 2, at the data start for every size.
    if (layout_.certainty != Certainty::unconfirmed) return;
    const std::vector<uint8_t>* head = sectors(layout_.dataStart, CHUNK_SECTORS);
    // A first slot named "." belongs to a subdirectory, not to a root.
    if (head == nullptr || slotNameIs(head->data(), DOT_NAME)) return;
    // Slots past the smallest open cluster might belong to another cluster, so they are left out.
    const int count = std::min(CHUNK_SECTORS, 1 << smallestOpen());
    weighSlots(std::span<const uint8_t>(head->data(), size_t(count) * SECTOR_SIZE));
    for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
        if (open(shift)) weighDirectoryAt(shift, layout_.dataStart);
    }
}

void Weigher::weighHeads(std::span<const DirectoryHeadRecord> heads) {
    auto before = [](const DirectoryHeadRecord& head, int64_t s) { return head.sector < s; };
    // The binary search relies on the heads being in sector order.
    const auto first = std::lower_bound(heads.begin(), heads.end(), int64_t(layout_.dataStart), before);
    std::vector<int64_t> seen;
    for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
        if (!open(shift)) continue;
        const int64_t last = lastCluster(shift);
        size_t taken = 0, looked = 0;
        for (auto head = first; head != heads.end() && taken < HEADS_PER_SIZE && looked < HEADS_LOOKED_AT; ++head) {
            ++looked;
            const int64_t cluster = head->dotCluster;
            // With data at sector 1000, a head at 1080 that names cluster 12 fits shift 3 only, as
            // 10 << 3 is 80.
            if (cluster < 2 || cluster > last || clusterSector(shift, cluster) != head->sector) continue;
            ++taken;
            weighDirectoryAt(shift, head->sector);
            // A head can fit several sizes, as cluster 2 at the data start does. The directory
            // test above runs for each of them, but the slots are weighed once, or their files
            // would vote twice.
            if (std::find(seen.begin(), seen.end(), head->sector) != seen.end()) continue;
            seen.push_back(head->sector);
            const std::vector<uint8_t>* bytes = sectors(head->sector, CHUNK_SECTORS);
            const int count = std::min(CHUNK_SECTORS, 1 << smallestOpen());
            if (bytes != nullptr) weighSlots(std::span<const uint8_t>(bytes->data(), size_t(count) * SECTOR_SIZE));
        }
    }
}

void Weigher::weighSubdirectories() {
    for (int64_t cluster : subdirectories_) {
        for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
            if (!open(shift)) continue;
            if (cluster > lastCluster(shift)) {
                // A size at which the disk or the FAT ends before this cluster cannot be right, so
                // it counts as a rejection without a read.
                ++implausible_[size_t(shift)];
                continue;
            }
            weighDirectoryAt(shift, clusterSector(shift, cluster));
        }
    }
}

/// Fewest directories the search would reject, then the most files whose
/// chains agree with their sizes less those that disagree.
SizeVerdict Weigher::verdict() const {
    int32_t fewestRejected = INT32_MAX;
    for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
        if (open(shift)) fewestRejected = std::min(fewestRejected, implausible_[size_t(shift)]);
    }
    // Scores can be negative, so the search for the best starts below them all.
    int32_t bestScore = INT32_MIN;
    for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
        if (open(shift) && implausible_[size_t(shift)] == fewestRejected) {
            bestScore = std::max(bestScore, agreeing_[size_t(shift)] - disagreeing_[size_t(shift)]);
        }
    }
    SizeVerdict result;
    for (int shift = 0; shift < CLUSTER_SHIFTS; ++shift) {
        const size_t s = size_t(shift);
        if (open(shift) && implausible_[s] == fewestRejected && agreeing_[s] - disagreeing_[s] == bestScore) {
            result.shifts = uint8_t(result.shifts | 1 << shift);
        }
    }
    // A single survivor counts as decided only if another size was open and lost. Sizes that tie
    // on both measures all stay in the result.
    result.decided = std::popcount(result.shifts) == 1 && result.shifts != layout_.openShifts;
    return result;
}

SizeVerdict Weigher::weigh(std::span<const DirectoryHeadRecord> heads) {
    // With nothing open, the layout's own size is returned, not marked as decided by evidence.
    if (layout_.openShifts == 0) return {uint8_t(1 << layout_.clusterShift()), false};
    // The root goes first also because it shares the caps on files and subdirectories with the
    // heads, and so fills them before they do.
    weighRoot();
    weighHeads(heads);
    weighSubdirectories();
    return verdict();
}

}  // namespace

SizeVerdict weighClusterSizes(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& layout,
                              std::span<const DirectoryHeadRecord> heads, int64_t diskSectors) {
    Weigher weigher(reader, disk, layout, diskSectors);
    return weigher.weigh(heads);
}

}  // namespace salvor
