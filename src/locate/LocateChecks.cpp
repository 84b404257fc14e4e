/*
 * Reads the disk again to test what a candidate layout claims: whether its two FAT copies agree,
 * where its root begins, whether a cluster is taken, and how large a FAT without its second copy
 * is. The root tests come down to looksLikeDirectory, directly or through holdsRootSlots, which
 * also refuses a subdirectory's first sector. Runs of FAT sectors go through readRun into the
 * reader's large buffer, whose contents must be used or copied before the next run.
 */
#include "locate/LocateChecks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/ByteOrder.h"
#include "fat/DirEntry.h"
#include "fat/DirectoryPlausibility.h"
#include "fat/FatLimits.h"
#include "locate/LocateSectors.h"

namespace salvor {

namespace {

// Entries are little-endian: entry 1 is bytes 2 and 3 in FAT16, 4 to 7 in FAT32, so its top byte
// is 3 or 7. The flags are bits 15 and 14, or 27 and 26, which gives 0xC0 and 0x0C in that byte.
constexpr int FAT16_ENTRY_1_HIGH_BYTE = 3, FAT32_ENTRY_1_HIGH_BYTE = 7;
constexpr uint8_t FAT16_CLEAN_BITS_THERE = 0xC0, FAT32_CLEAN_BITS_THERE = 0x0C;
constexpr int FAT32_ENTRIES_PER_SECTOR = SECTOR_SIZE / 4;
// The top four bits of a FAT32 entry are reserved and no part of the cluster number.
constexpr uint32_t FAT32_ENTRY_BITS = 0x0FFFFFFF;
constexpr uint32_t FAT32_BAD = 0x0FFFFFF7, FAT16_BAD = 0xFFF7;
// The root is looked for this far past cluster 2, among this many clusters
// that hold directory slots.
constexpr int32_t ROOT_SEARCH_CLUSTERS = 4096;
constexpr size_t ROOT_CHOICES = 8;
// The largest FAT, in sectors, looked for without its second copy.
constexpr int32_t LONE_FAT16_SECTORS = FAT16_MAX_FAT_SECTORS, LONE_FAT32_SECTORS = 2048;

/// count sectors from first into buffer; readable tells which arrived. A run
/// that fails whole is read again sector by sector.
void readRun(DiskReader& reader, const DiskInfo& disk, int64_t first, int count, std::span<uint8_t> buffer,
             std::vector<bool>& readable) {
    readable.assign(size_t(count), true);
    if (reader.readSectors(disk, int32_t(first), count, buffer)) return;
    for (int i = 0; i < count; ++i) {
        readable[size_t(i)] = reader.readSectors(disk, int32_t(first + i), 1, buffer.subspan(size_t(i) * SECTOR_SIZE, SECTOR_SIZE));
    }
}

/// The first sector of the copies may differ in the clean bits of entry 1 alone.
bool sameFatSector(const uint8_t* a, const uint8_t* b, bool firstSector, bool fat32) {
    if (!firstSector) return std::memcmp(a, b, SECTOR_SIZE) == 0;
    const int at = fat32 ? FAT32_ENTRY_1_HIGH_BYTE : FAT16_ENTRY_1_HIGH_BYTE;
    const uint8_t keep = uint8_t(~(fat32 ? FAT32_CLEAN_BITS_THERE : FAT16_CLEAN_BITS_THERE));
    return std::memcmp(a, b, size_t(at)) == 0 && (a[at] & keep) == (b[at] & keep) &&
           std::memcmp(a + at + 1, b + at + 1, size_t(SECTOR_SIZE - at - 1)) == 0;
}

bool readClusterHeadOf(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& layout, int64_t cluster,
                       std::span<uint8_t> sector) {
    int64_t at = layout.dataStart + (cluster - 2) * layout.sectorsPerCluster;
    return at <= INT32_MAX && reader.readSectors(disk, int32_t(at), 1, sector);
}

/// The first of the clusters whose FAT entry is in use and that no entry of
/// the first FAT copy points to; 0 when none.
int32_t firstChainStart(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& layout,
                        const std::vector<int32_t>& clusters) {
    std::vector<bool> inUse(clusters.size()), pointedTo(clusters.size()), readable;
    std::span<uint8_t> buffer = reader.largeReadBuffer();
    // The FAT may be longer than the clusters need: a last cluster of 1000 lies in sector 1000 /
    // 128 = 7, so 8 sectors are read.
    const int64_t sectors = std::min<int64_t>(layout.fatSectors, layout.lastCluster() / FAT32_ENTRIES_PER_SECTOR + 1);
    for (int64_t done = 0; done < sectors;) {
        int count = int(std::min<int64_t>(LARGE_READ_SECTORS, sectors - done));
        readRun(reader, disk, layout.fatStart + done, count, buffer, readable);
        for (int s = 0; s < count; ++s) {
            if (!readable[size_t(s)]) continue;
            for (int e = 0; e < FAT32_ENTRIES_PER_SECTOR; ++e) {
                int64_t cluster = (done + s) * FAT32_ENTRIES_PER_SECTOR + e;
                // Entries 0 and 1 hold a media byte and flags, so their values are no links.
                if (cluster < 2) continue;
                uint32_t value = readLe32(buffer.data() + size_t(s) * SECTOR_SIZE, 4 * e) & FAT32_ENTRY_BITS;
                for (size_t k = 0; k < clusters.size(); ++k) {
                    if (value == uint32_t(clusters[k])) pointedTo[k] = true;
                    // End-of-chain marks count as in use, so a root of a single cluster can still
                    // be found.
                    if (cluster == clusters[k]) inUse[k] = value != 0 && value != FAT32_BAD;
                }
            }
        }
        done += count;
    }
    for (size_t k = 0; k < clusters.size(); ++k) {
        if (inUse[k] && !pointedTo[k]) return clusters[k];
    }
    return 0;
}

}  // namespace

void compareFatCopies(DiskReader& reader, const DiskInfo& disk, LayoutCandidate& candidate) {
    candidate.equalFatSectors = 0;
    candidate.differingFatSectors = 0;
    std::span<uint8_t> first = reader.largeReadBuffer();
    std::vector<uint8_t> second(first.size());
    std::vector<bool> firstReadable, secondReadable;
    for (int64_t done = 0; done < candidate.fatSectors;) {
        int count = int(std::min<int64_t>(LARGE_READ_SECTORS, candidate.fatSectors - done));
        readRun(reader, disk, candidate.fatStart + done, count, first, firstReadable);
        readRun(reader, disk, int64_t(candidate.fatStart) + candidate.fatSectors + done, count, second, secondReadable);
        for (int s = 0; s < count; ++s) {
            // A sector missing from either copy counts for neither side, so both counts can stay
            // 0.
            if (!firstReadable[size_t(s)] || !secondReadable[size_t(s)]) continue;
            size_t at = size_t(s) * SECTOR_SIZE;
            bool same = sameFatSector(first.data() + at, second.data() + at, done + s == 0, candidate.fat32());
            ++(same ? candidate.equalFatSectors : candidate.differingFatSectors);
        }
        done += count;
    }
}

// Cluster 2 wins on its looks alone. Otherwise up to eight later clusters that look like a root
// are weighed by the FAT: a later cluster of some directory looks alike, but a FAT entry points to
// it, while nothing points to a root's first cluster. When no choice stands out the answer is 2,
// so the result is no proof that a root was found.
int32_t findRootCluster(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& candidate) {
    constexpr int32_t USUAL_ROOT = 2;
    std::array<uint8_t, SECTOR_SIZE> sector{};
    auto holdsRoot = [&](int64_t cluster) {
        return readClusterHeadOf(reader, disk, candidate, cluster, sector) &&
               holdsRootSlots(ConstSectorBuffer(sector), candidate.lastCluster());
    };
    if (holdsRoot(USUAL_ROOT)) return USUAL_ROOT;
    std::vector<int32_t> choices;
    const int64_t last = std::min<int64_t>(candidate.lastCluster(), USUAL_ROOT + ROOT_SEARCH_CLUSTERS);
    for (int64_t cluster = USUAL_ROOT + 1; cluster <= last && choices.size() < ROOT_CHOICES; ++cluster) {
        if (holdsRoot(cluster)) choices.push_back(int32_t(cluster));
    }
    if (choices.empty()) return USUAL_ROOT;
    int32_t start = firstChainStart(reader, disk, candidate, choices);
    return start != 0 ? start : USUAL_ROOT;
}

// False also covers a reserved cluster number, a cluster beyond the FAT and a failed read, so it
// does not prove the cluster free. Bad marks count as in use here. For cluster 1000 with 4-byte
// entries the byte is 4000, which is offset 416 in FAT sector 7.
bool clusterInUse(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& layout, int64_t cluster) {
    const int width = layout.fourByteEntries() ? 4 : 2;
    const int64_t byte = cluster * width, sector = byte / SECTOR_SIZE;
    std::array<uint8_t, SECTOR_SIZE> bytes{};
    if (cluster < 2 || sector >= layout.fatSectors) return false;
    if (!reader.readSectors(disk, int32_t(layout.fatStart + sector), 1, bytes)) return false;
    const int at = int(byte % SECTOR_SIZE);
    const uint32_t value = width == 4 ? readLe32(bytes.data(), at) & FAT32_ENTRY_BITS : readLe16(bytes.data(), at);
    return value != 0;
}

bool rootLooksLikeDirectory(DiskReader& reader, const DiskInfo& disk, const LayoutCandidate& layout) {
    std::array<uint8_t, SECTOR_SIZE> sector{};
    const bool fat16Root = !layout.fourByteEntries();
    const int64_t at = fat16Root ? layout.fatStart + 2 * int64_t(layout.fatSectors) : layout.dataStart;
    if (at > INT32_MAX || !reader.readSectors(disk, int32_t(at), 1, sector)) return false;
    // Half the FAT's bytes is the most 2-byte entries it can hold: 200 sectors give 51200. For
    // 4-byte entries this is twice the real number, a looser bound.
    const int32_t bound = int32_t(std::min<int64_t>(int64_t(layout.fatSectors) * SECTOR_SIZE / 2, INT32_MAX));
    // An empty root is all zeros, which holdsRootSlots refuses and the plain test accepts.
    if (fat16Root || sector[0] == 0) return looksLikeDirectory(sector, bound);
    return holdsRootSlots(ConstSectorBuffer(sector), bound);
}

int32_t loneFatSectors(DiskReader& reader, const DiskInfo& disk, int32_t fatStart, uint8_t width, int64_t diskSectors) {
    const bool fat32 = width == FAT_START_32;
    const int32_t most = fat32 ? LONE_FAT32_SECTORS : LONE_FAT16_SECTORS;
    // The root after a FAT of the largest size and its copy is sector 2 * most, hence one more:
    // 513 sectors for FAT16, 4097 for FAT32.
    const int64_t count = std::min<int64_t>(2 * int64_t(most) + 1, diskSectors - fatStart);
    if (count < 3) return 0;
    std::vector<uint8_t> bytes(size_t(count) * SECTOR_SIZE);
    std::vector<bool> readable(static_cast<size_t>(count));
    std::vector<bool> part;
    std::span<uint8_t> buffer = reader.largeReadBuffer();
    for (int64_t done = 0; done < count;) {
        const int run = int(std::min<int64_t>(LARGE_READ_SECTORS, count - done));
        readRun(reader, disk, fatStart + done, run, buffer, part);
        std::copy(buffer.begin(), buffer.begin() + ptrdiff_t(run) * SECTOR_SIZE, bytes.begin() + ptrdiff_t(done) * SECTOR_SIZE);
        for (int i = 0; i < run; ++i) readable[size_t(done + i)] = part[size_t(i)];
        done += run;
    }
    auto sector = [&](int64_t i) { return ConstSectorBuffer(bytes.data() + i * SECTOR_SIZE, SECTOR_SIZE); };
    auto zero = [&](int64_t i) { return std::all_of(sector(i).begin(), sector(i).end(), [](uint8_t b) { return b == 0; }); };
    const int64_t perSector = SECTOR_SIZE / (fat32 ? 4 : 2);
    // Each sector as FAT entries: the highest cluster it names, -1 when it
    // holds an entry no FAT holds.
    auto highestNamed = [&](int64_t i) -> int64_t {
        if (!readable[size_t(i)]) return -1;
        int64_t highest = 0;
        for (int64_t e = 0; e < perSector; ++e) {
            const int at = int(e * (fat32 ? 4 : 2));
            const uint32_t value = fat32 ? readLe32(sector(i).data(), at) & FAT32_ENTRY_BITS : readLe16(sector(i).data(), at);
            const uint32_t bad = fat32 ? FAT32_BAD : FAT16_BAD;
            // No FAT entry links to cluster 1, so the value 1 shows other data; the first two
            // entries of sector 0 are exempt, being no links.
            if (value == 1 && !(i == 0 && e < 2)) return -1;
            if (value < bad && !(i == 0 && e < 2)) highest = std::max<int64_t>(highest, value);
        }
        return highest;
    };
    // The sectors in use come first; the free rest of the FAT is zeros. Near
    // the disk's end they may run up to the last sector read.
    int64_t inUse = 0, named = 0;
    for (; inUse < most && inUse < count && !zero(inUse); ++inUse) {
        const int64_t highest = highestNamed(inUse);
        if (highest < 0) break;
        named = std::max(named, highest);
    }
    if (inUse == 0) return 0;
    // A FAT of size f holds its clusters' entries and is followed by its copy
    // (gone: zeros, or FAT sectors) and then the root.
    for (int64_t f = std::max(inUse, named / perSector + 1); f <= most && 2 * f < count; ++f) {
        // f starts where both the sectors in use and the highest cluster named fit: with 3 in use,
        // cluster 1000 and 128 entries per sector it starts at 1000 / 128 + 1 = 8. The root is
        // then sought at sector 16.
        if (holdsRootSlots(sector(2 * f), int32_t(f * perSector))) return int32_t(f);
        // If f is too small, sectors 2f and 2f + 1 belong to the FATs of size f + 1, so they must
        // be zeros or FAT entries within its range. Anything else ends the search.
        for (int64_t i = 2 * f; i < 2 * f + 2 && i < count; ++i) {
            const int64_t highest = zero(i) ? 0 : highestNamed(i);
            if (highest < 0 || highest > (f + 1) * perSector) return 0;
        }
    }
    return 0;
}

bool holdsRootSlots(ConstSectorBuffer sector, int32_t lastCluster) {
    const uint8_t* first = sector.data();
    // A first byte of 0 means no entries follow, and a subdirectory begins with its dot entry.
    if (first[0] == 0 || slotNameIs(first, DOT_NAME)) return false;
    return looksLikeDirectory(sector, lastCluster);
}

}  // namespace salvor
