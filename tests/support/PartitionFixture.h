#pragma once
// A run context over a small disk held in memory, for the layout, FAT access
// and chain tests: fake host services, a disk image whose sectors can be
// stamped with their own number, FAT entries written in place, and files in
// memory for the image file "fat".

#include <algorithm>
#include <cctype>
#include <map>

#include "app/RunContext.h"
#include "support/Fakes.h"

namespace salvor::test {

/// A current directory held in memory; only reading is supported.
class MemoryFiles : public NoFiles {
public:
    std::map<std::string, std::vector<uint8_t>> files;

    EntryKind kind(const std::string& path) const override {
        return find(path) != files.end() ? EntryKind::file : EntryKind::missing;
    }
    std::string resolve(const std::string& path) const override {
        auto it = find(path);
        return it == files.end() ? path : it->first;
    }
    // Exact names only, so a caller that skips resolve() misses a file whose
    // case differs.
    std::unique_ptr<InputFile> openRead(const std::string& path) override {
        auto it = files.find(path);
        if (it == files.end()) return nullptr;
        return std::make_unique<MemoryInput>(it->second);
    }
    std::optional<std::string> currentDirectory() const override { return "/work"; }
    std::optional<std::string> currentMountPoint() const override { return "/"; }

private:
    class MemoryInput : public InputFile {
    public:
        explicit MemoryInput(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
        int64_t read(std::span<uint8_t> out) override {
            const size_t n = std::min(out.size(), bytes_.size() - position_);
            std::copy_n(bytes_.begin() + ptrdiff_t(position_), n, out.begin());
            position_ += n;
            return int64_t(n);
        }
        bool readAt(int64_t offset, std::span<uint8_t> out) override {
            if (offset < 0 || size_t(offset) + out.size() > bytes_.size()) return false;
            std::copy_n(bytes_.begin() + offset, out.size(), out.begin());
            return true;
        }
        int64_t size() const override { return int64_t(bytes_.size()); }

    private:
        std::vector<uint8_t> bytes_;
        size_t position_ = 0;
    };

    static bool sameIgnoringCase(const std::string& a, const std::string& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    }
    std::map<std::string, std::vector<uint8_t>>::const_iterator find(const std::string& path) const {
        auto exact = files.find(path);
        if (exact != files.end()) return exact;
        return std::find_if(files.begin(), files.end(), [&](const auto& f) { return sameIgnoringCase(f.first, path); });
    }
};

/// One partition sector read each way there is: through caches A, B and C, and direct.
using PartitionRead = bool (*)(PartitionAccess&, SectorBuffer, int32_t);
inline bool readThroughA(PartitionAccess& p, SectorBuffer b, int32_t s) { return p.read(p.reader.sectorCacheA, b, s); }
inline bool readThroughB(PartitionAccess& p, SectorBuffer b, int32_t s) { return p.read(p.reader.sectorCacheB, b, s); }
inline bool readThroughC(PartitionAccess& p, SectorBuffer b, int32_t s) { return p.read(p.reader.sectorCacheC, b, s); }
inline bool readDirect(PartitionAccess& p, SectorBuffer b, int32_t s) { return p.readDirect(b, s); }
inline constexpr PartitionRead PARTITION_READS[] = {readThroughA, readThroughB, readThroughC, readDirect};

/// 2 heads × 32 sectors per cylinder: small enough that a whole disk fits in memory.
struct PartitionFixture : FakeHostServices {
    static constexpr int32_t HEADS = 2;
    static constexpr int32_t SECTORS = 32;

    MemoryFiles files;
    Host host = hostWith(files);
    MemoryDiskPath diskPath;
    RunContext ctx{host, diskPath};

    explicit PartitionFixture(int32_t cylinders = 64) {
        ctx.disk.id = DiskId::bios(1);
        ctx.disk.cylinders = cylinders;
        ctx.disk.heads = HEADS;
        ctx.disk.sectorsPerTrack = SECTORS;
        ctx.disk.totalSectors = cylinders * HEADS * SECTORS;
        diskPath.image.assign(size_t(ctx.disk.totalSectors) * 512, 0);
    }

    /// The FAT at cylinder 0, head 1, sector 1 (sector 32, no reserved sectors);
    /// a root entry count of 0 lays the partition out as FAT32.
    void layOut(int32_t fatSectors, int32_t root, int32_t clusterKB = 0, FatCopy fatCopy = FatCopy::preferSecond) {
        PartitionLayout& l = ctx.layout;
        l.args.cylinder = 0;
        l.args.head = 1;
        l.args.sector = 1;
        l.args.fatSizeArg = fatSectors;
        l.args.root = root;
        l.args.clusterKB = clusterKB;
        l.options.fatCopy = fatCopy;
        computeLayout(l, ctx.disk.geometry());
    }

    uint8_t* sectorBytes(int32_t sector) { return diskPath.image.data() + size_t(sector) * 512; }

    /// Writes the sector's number into its first four bytes and a pattern after.
    void stamp(int32_t first, int32_t count) {
        for (int32_t s = first; s < first + count; ++s) {
            uint8_t* b = sectorBytes(s);
            for (int k = 0; k < 512; ++k) b[k] = uint8_t(s * 7 + k);
            putLe32(b, 0, uint32_t(s));
        }
    }
    static uint32_t stampOf(const uint8_t* bytes) {
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }

    /// Sets the FAT entry of cluster in the given copy (0 or 1), 2 or 4 bytes wide.
    void setEntry(int32_t cluster, uint32_t value, int copy = 0) {
        const bool wide = ctx.layout.computed.rootEntries == 0;
        const int32_t perSector = wide ? 128 : 256;
        const int32_t sector = ctx.layout.computed.fatStart + copy * ctx.layout.computed.fatSizeSectors + cluster / perSector;
        uint8_t* b = sectorBytes(sector);
        const int at = (cluster % perSector) * (wide ? 4 : 2);
        if (wide) {
            putLe32(b, at, value);
        } else {
            b[at] = uint8_t(value);
            b[at + 1] = uint8_t(value >> 8);
        }
    }
    /// Links the clusters into a chain in both copies, ending with the end mark.
    void chain(std::initializer_list<int32_t> clusters) {
        const uint32_t end = ctx.layout.computed.rootEntries == 0 ? 0x0FFFFFFF : 0xFFFF;
        for (auto it = clusters.begin(); it != clusters.end(); ++it) {
            const uint32_t value = std::next(it) == clusters.end() ? end : uint32_t(*std::next(it));
            setEntry(*it, value, 0);
            setEntry(*it, value, 1);
        }
    }

    static void putLe32(uint8_t* b, int at, uint32_t value) {
        for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(value >> (8 * k));
    }
};

}  // namespace salvor::test
