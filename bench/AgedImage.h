#pragma once
// A FAT32 disk image shaped like a disk that has been in use for years:
// mkfs.fat lays out the boot sector and the FATs, and this builder writes the
// FATs, the directories and the data itself, so that thousands of directories
// lie spread over the whole data area and files are fragmented across it,
// some with long chains. Free and file clusters hold random bytes.
//
// Written directly rather than with mtools: mtools allocates from the front,
// and a disk filled by it has its directories close together.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace bench {

struct AgedShape {
    int64_t imageBytes;    // rounded down to whole cylinders of 255 × 63
    int clusterSectors;    // 8 for 4 KB clusters
    int directories;       // besides the root
    int files;
    double fillRatio;      // of the data area allocated to files
    uint32_t seed;
    // Only the FATs and the directories written: the files' and free clusters
    // are holes, which read as zeros, so a large disk costs little room.
    bool sparse = false;
};

/// The search numbers (cylinder, head, sector, FAT size, cluster KB, root), or
/// nothing when the image could not be made.
std::vector<std::string> makeAgedImage(const std::string& image, const AgedShape& shape);

namespace aged {

constexpr int HEADS = 255, SECTORS = 63;
constexpr int64_t PARTITION_START = 63;
constexpr uint32_t END_MARK = 0x0FFFFFFF;

inline uint32_t le(const uint8_t* b, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | b[i];
    return v;
}
inline void put16(uint8_t* b, uint32_t v) { b[0] = uint8_t(v), b[1] = uint8_t(v >> 8); }
inline void put32(uint8_t* b, uint32_t v) { put16(b, v), put16(b + 2, v >> 16); }

struct Entry {
    std::string longName;  // empty: a short name only
    char shortName[11];
    bool directory;
    bool deleted;
    uint32_t firstCluster;
    uint32_t size;
};

struct Directory {
    int parent;  // -1 for the root
    uint32_t parentCluster;
    std::vector<Entry> entries;
    std::vector<uint32_t> clusters;
};

/// A fast generator for the image's bytes.
struct XorShift {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    void fill(uint8_t* out, size_t bytes) {
        for (size_t i = 0; i + 8 <= bytes; i += 8) {
            uint64_t w = next();
            std::memcpy(out + i, &w, 8);
        }
    }
};

/// Clusters handed out from random places, a run of free ones at a time, the
/// way years of writing and deleting leave a disk.
class Allocator {
public:
    Allocator(uint32_t lastCluster, std::mt19937& random) : used_(lastCluster + 1, false), random_(random) {
        used_[0] = used_[1] = true;
    }
    void take(uint32_t c) { used_[c] = true; }
    /// count clusters in runs of at most runClusters, linked as one chain in fat.
    std::vector<uint32_t> chain(uint32_t count, uint32_t runClusters) {
        std::vector<uint32_t> clusters;
        while (clusters.size() < count) {
            uint32_t c = freeFrom(uint32_t(random_() % used_.size()));
            if (c == 0) break;
            uint32_t run = 1 + uint32_t(random_() % std::max<uint32_t>(1, runClusters));
            for (; run > 0 && c < used_.size() && !used_[c] && clusters.size() < count; --run, ++c) {
                used_[c] = true;
                clusters.push_back(c);
            }
        }
        return clusters;
    }

private:
    uint32_t freeFrom(uint32_t start) {
        for (size_t n = 0; n < used_.size(); ++n) {
            uint32_t c = uint32_t((start + n) % used_.size());
            if (!used_[c]) return c;
        }
        return 0;
    }
    std::vector<bool> used_;
    std::mt19937& random_;
};

inline uint8_t shortNameChecksum(const char* name) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(name[i]));
    return sum;
}

inline void writeSlot(uint8_t* slot, const char* name, uint8_t attr, uint32_t cluster, uint32_t size, uint32_t stamp) {
    std::memcpy(slot, name, 11);
    slot[11] = attr;
    slot[12] = 0;  // the lower-case flags
    slot[13] = 0;  // creation centiseconds
    put16(slot + 14, stamp & 0xFFFF);  // created time
    put16(slot + 16, stamp >> 16);     // created date
    put16(slot + 18, stamp >> 16);     // accessed
    put16(slot + 20, cluster >> 16);
    put16(slot + 22, stamp & 0xFFFF);
    put16(slot + 24, stamp >> 16);
    put16(slot + 26, cluster & 0xFFFF);
    put32(slot + 28, size);
}

/// The long-name slots of name (ASCII and Latin-1), last piece first.
inline void writeLongName(std::vector<uint8_t>& bytes, const std::string& name, const char* shortName, bool deleted) {
    std::vector<uint16_t> units(name.begin(), name.end());
    for (uint16_t& u : units) u = uint16_t(u & 0xFF);
    const size_t pieces = (units.size() + 12) / 13;
    if (units.size() % 13 != 0) units.push_back(0);
    units.resize(pieces * 13, 0xFFFF);
    const uint8_t sum = shortNameChecksum(shortName);
    static const int OFFSETS[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t k = pieces; k >= 1; --k) {
        uint8_t slot[32] = {};
        slot[0] = deleted ? 0xE5 : uint8_t(k | (k == pieces ? 0x40 : 0));
        slot[11] = 0x0F;
        slot[13] = sum;
        for (int i = 0; i < 13; ++i) put16(slot + OFFSETS[i], units[(k - 1) * 13 + size_t(i)]);
        bytes.insert(bytes.end(), slot, slot + 32);
    }
}

inline std::vector<uint8_t> directoryBytes(const Directory& dir, uint32_t ownCluster, uint32_t stamp) {
    std::vector<uint8_t> bytes;
    uint8_t slot[32];
    if (dir.parent >= 0) {
        writeSlot(slot, ".          ", 0x10, ownCluster, 0, stamp);
        bytes.insert(bytes.end(), slot, slot + 32);
        writeSlot(slot, "..         ", 0x10, dir.parentCluster, 0, stamp);
        bytes.insert(bytes.end(), slot, slot + 32);
    }
    for (const Entry& e : dir.entries) {
        if (!e.longName.empty()) writeLongName(bytes, e.longName, e.shortName, e.deleted);
        writeSlot(slot, e.shortName, e.directory ? 0x10 : 0x20, e.firstCluster, e.directory ? 0 : e.size, stamp);
        if (e.deleted) slot[0] = 0xE5;
        bytes.insert(bytes.end(), slot, slot + 32);
    }
    return bytes;
}

inline void setShortName(char* out, const char* base, int number, const char* ext) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%06d", base, number % 1000000);
    std::memset(out, ' ', 11);
    std::memcpy(out, text, std::min<size_t>(8, std::strlen(text)));
    std::memcpy(out + 8, ext, std::min<size_t>(3, std::strlen(ext)));
}

inline bool pwriteAll(int fd, const uint8_t* data, size_t bytes, int64_t offset) {
    while (bytes > 0) {
        ssize_t n = ::pwrite(fd, data, bytes, off_t(offset));
        if (n <= 0) return false;
        data += n, bytes -= size_t(n), offset += n;
    }
    return true;
}

}  // namespace aged

inline std::vector<std::string> makeAgedImage(const std::string& image, const AgedShape& shape) {
    using namespace aged;
    const int64_t cylinder = int64_t(HEADS) * SECTORS;
    const int64_t total = shape.imageBytes / 512 / cylinder * cylinder;
    {
        int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, off_t(total * 512)) != 0) return {};
        ::close(fd);
    }
    const std::string blocks = std::to_string((total - PARTITION_START) / 2);
    const std::string command = "/usr/sbin/mkfs.fat -F 32 -s " + std::to_string(shape.clusterSectors) +
                                " -a -f 2 -g 255/63 -h 63 --offset=63 '" + image + "' " + blocks + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};

    int fd = ::open(image.c_str(), O_RDWR);
    if (fd < 0) return {};
    uint8_t boot[512];
    if (::pread(fd, boot, 512, off_t(PARTITION_START * 512)) != 512) return {};
    const int64_t reserved = le(boot + 14, 2);
    const int64_t fatSectors = le(boot + 36, 4);
    const int64_t partitionSectors = le(boot + 32, 4);
    const int64_t fatStart = PARTITION_START + reserved;
    const int64_t dataStart = fatStart + 2 * fatSectors;
    const int spc = boot[13];
    const uint32_t clusters = uint32_t((partitionSectors - reserved - 2 * fatSectors) / spc);
    const uint32_t lastCluster = clusters + 1;
    const size_t clusterBytes = size_t(spc) * 512;

    std::mt19937 random(shape.seed);
    std::vector<uint32_t> fat(size_t(fatSectors) * 128, 0);
    fat[0] = 0x0FFFFFF8;
    fat[1] = END_MARK;
    Allocator allocator(lastCluster, random);
    auto link = [&](const std::vector<uint32_t>& chain) {
        for (size_t i = 0; i < chain.size(); ++i) fat[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : END_MARK;
    };

    // The tree: each new directory goes under a random earlier one, or under
    // an ancestor of it where that one is deep already, so the tree is bushy
    // and at most eight levels deep.
    std::vector<Directory> dirs(size_t(shape.directories) + 1);
    std::vector<int> depth(dirs.size(), 0);
    dirs[0].parent = -1;
    static const char* WORDS[] = {"Holiday", "Report", "Invoice", "Photos", "Backup", "Music", "Projects", "Old",
                                  "Letters", "Scans", "Taxes", "Family", "Work", "Drafts", "Garden", "Caf\xE9",
                                  "R\xE9sum\xE9", "Stra\xDF\x65", "Notes", "Archive"};
    static const char* EXTENSIONS[][2] = {{"jpg", "JPG"}, {"doc", "DOC"}, {"txt", "TXT"}, {"mp3", "MP3"},
                                          {"pdf", "PDF"}, {"xls", "XLS"}, {"zip", "ZIP"}, {"bmp", "BMP"}};
    auto longName = [&](int number, const char* ext) {
        std::string name = std::string(WORDS[random() % 20]) + " " + WORDS[random() % 20] + " " + std::to_string(number);
        if (ext) name += std::string(".") + ext;
        return name;
    };
    for (int d = 1; d <= shape.directories; ++d) {
        int parent = d < 60 ? 0 : int(random() % uint32_t(d));
        while (depth[size_t(parent)] >= 2 + int(random() % 6)) parent = dirs[size_t(parent)].parent;
        dirs[size_t(d)].parent = parent;
        depth[size_t(d)] = depth[size_t(parent)] + 1;
        Entry e{};
        e.directory = true;
        setShortName(e.shortName, "D", d, "");
        if (random() % 4 != 0) e.longName = longName(d, nullptr);
        dirs[size_t(parent)].entries.push_back(e);
    }

    // Directory clusters first, one at a time at random places.
    auto slotsOf = [](const Directory& dir) {
        size_t slots = dir.parent >= 0 ? 2 : 0;
        for (const Entry& e : dir.entries) slots += 1 + (e.longName.size() + 12) / 13;
        return slots;
    };
    // Files: mostly small, some large, a few huge with long chains; the sizes
    // are scaled so that files fill the wanted part of the data area.
    std::vector<uint64_t> sizes(size_t(shape.files));
    std::lognormal_distribution<double> small(9.0, 1.6);
    for (uint64_t& s : sizes) s = uint64_t(std::min(small(random), 64e6));
    const uint64_t dataBytes = uint64_t(clusters) * clusterBytes;
    for (int i = 0; i < shape.files / 200; ++i) sizes[random() % sizes.size()] = uint64_t(dataBytes / 100);
    std::vector<int> fileDir(sizes.size());
    for (size_t f = 0; f < sizes.size(); ++f) {
        fileDir[f] = int(random() % dirs.size());
        Entry e{};
        const auto* ext = EXTENSIONS[random() % 8];
        setShortName(e.shortName, "F", int(f), ext[1]);
        if (random() % 5 != 0) e.longName = longName(int(f), ext[0]);
        e.deleted = random() % 20 == 0;
        dirs[size_t(fileDir[f])].entries.push_back(e);
    }
    for (Directory& dir : dirs) {
        std::shuffle(dir.entries.begin(), dir.entries.end(), random);
        const size_t need = std::max<size_t>(1, (slotsOf(dir) * 32 + clusterBytes - 1) / clusterBytes);
        dir.clusters = allocator.chain(uint32_t(need), 1);
        if (&dir == &dirs[0]) {
            // The root begins where mkfs.fat put it.
            allocator.take(2);
            dir.clusters.insert(dir.clusters.begin(), 2);
            dir.clusters.pop_back();
        }
        link(dir.clusters);
    }
    uint64_t wanted = 0;
    for (uint64_t s : sizes) wanted += (s + clusterBytes - 1) / clusterBytes;
    const double scale = std::min(1.0, shape.fillRatio * double(clusters) / double(std::max<uint64_t>(1, wanted)));
    // Where each entry points: the file's chain, or the subdirectory's first cluster.
    std::vector<uint32_t> fileFirst(sizes.size(), 0), fileSize(sizes.size(), 0);
    std::vector<size_t> order(sizes.size());
    for (size_t f = 0; f < order.size(); ++f) order[f] = f;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t f : order) {
        uint64_t size = uint64_t(double(sizes[f]) * scale);
        fileSize[f] = uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu));
        uint32_t count = uint32_t((size + clusterBytes - 1) / clusterBytes);
        if (count == 0) continue;
        std::vector<uint32_t> chain = allocator.chain(count, 1 + uint32_t(random() % 64));
        if (chain.empty()) {
            fileSize[f] = 0;
            continue;
        }
        fileSize[f] = uint32_t(std::min<uint64_t>(fileSize[f], uint64_t(chain.size()) * clusterBytes));
        fileFirst[f] = chain[0];
        link(chain);
    }
    for (Directory& dir : dirs) {
        for (Entry& e : dir.entries) {
            // The number in the short name says which directory or file the entry is.
            const size_t n = size_t(std::atoi(e.shortName + 1));
            e.firstCluster = e.directory ? dirs[n].clusters[0] : fileFirst[n];
            e.size = e.directory ? 0 : fileSize[n];
        }
    }
    for (size_t d = 1; d < dirs.size(); ++d) {
        const Directory& parent = dirs[size_t(dirs[d].parent)];
        dirs[d].parentCluster = dirs[d].parent == 0 ? 0 : parent.clusters[0];
    }

    // Every data cluster in order: directory bytes where a directory lies,
    // random bytes elsewhere.
    std::vector<int64_t> dirAt(size_t(lastCluster) + 1, -1);
    std::vector<uint32_t> pieceOf(size_t(lastCluster) + 1, 0);
    for (size_t d = 0; d < dirs.size(); ++d) {
        for (size_t k = 0; k < dirs[d].clusters.size(); ++k) {
            dirAt[dirs[d].clusters[k]] = int64_t(d);
            pieceOf[dirs[d].clusters[k]] = uint32_t(k);
        }
    }
    bool ok = true;
    std::vector<uint8_t> fatBytes(fat.size() * 4);
    for (size_t i = 0; i < fat.size(); ++i) put32(fatBytes.data() + i * 4, fat[i]);
    ok = ok && pwriteAll(fd, fatBytes.data(), fatBytes.size(), fatStart * 512);
    ok = ok && pwriteAll(fd, fatBytes.data(), fatBytes.size(), (fatStart + fatSectors) * 512);
    XorShift bytes{0x9E3779B97F4A7C15ULL ^ shape.seed};
    const size_t batch = size_t(4) << 20;
    std::vector<uint8_t> out(batch);
    std::vector<uint8_t> cached;
    int64_t cachedDir = -1;
    const uint32_t stamp = uint32_t((2009 - 1980) << 9 | 3 << 5 | 14) << 16 | (12 << 11 | 34 << 5);
    const int64_t dataEnd = total;
    if (shape.sparse) {
        for (size_t d = 0; ok && d < dirs.size(); ++d) {
            std::vector<uint8_t> held = directoryBytes(dirs[d], dirs[d].clusters[0], stamp);
            held.resize(dirs[d].clusters.size() * clusterBytes, 0);
            for (size_t k = 0; ok && k < dirs[d].clusters.size(); ++k) {
                const int64_t sector = dataStart + int64_t(dirs[d].clusters[k] - 2) * spc;
                ok = pwriteAll(fd, held.data() + k * clusterBytes, clusterBytes, sector * 512);
            }
        }
    }
    for (int64_t at = dataStart; ok && !shape.sparse && at < dataEnd;) {
        size_t piece = size_t(std::min<int64_t>(int64_t(batch) / 512, dataEnd - at)) * 512;
        bytes.fill(out.data(), piece);
        for (size_t off = 0; off < piece; off += clusterBytes) {
            int64_t sector = at + int64_t(off / 512);
            int64_t c = (sector - dataStart) / spc + 2;
            if (c > lastCluster || dirAt[size_t(c)] < 0) continue;
            int64_t d = dirAt[size_t(c)];
            if (d != cachedDir) {
                cached = directoryBytes(dirs[size_t(d)], dirs[size_t(d)].clusters[0], stamp);
                cached.resize(dirs[size_t(d)].clusters.size() * clusterBytes, 0);
                cachedDir = d;
            }
            std::memcpy(out.data() + off, cached.data() + size_t(pieceOf[size_t(c)]) * clusterBytes,
                        std::min(clusterBytes, piece - off));
        }
        ok = pwriteAll(fd, out.data(), piece, at * 512);
        at += int64_t(piece / 512);
    }
    // Lost: the boot sector and its backup.
    const std::vector<uint8_t> zeros(512, 0);
    ok = ok && pwriteAll(fd, zeros.data(), 512, PARTITION_START * 512);
    ok = ok && pwriteAll(fd, zeros.data(), 512, (PARTITION_START + 6) * 512);
    ::close(fd);
    if (!ok) return {};
    return {std::to_string(fatStart / cylinder), std::to_string(fatStart / SECTORS % HEADS),
            std::to_string(fatStart % SECTORS + 1), std::to_string(fatSectors), std::to_string(spc / 2), "2"};
}

}  // namespace bench
