#include "locate/LocatePass.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "locate/LocateSectors.h"

namespace salvor {

namespace {

constexpr size_t GROUP = 8;  // sectors whose first bytes are tested together

/// A necessary condition of both tests on a sector's first four bytes: ". "
/// (the "." entry's name), or a byte from F0h followed by FFh FFh (a media
/// byte and the start of entry 1). Random data passes one sector in 65536.
constexpr uint32_t DOT_NAME_START = 0x202E;         // "." and a blank, read little-endian
constexpr uint32_t MEDIA_AND_ENTRY_ONE = 0x00FFFFF0;  // F0h set in byte 0, bytes 1 and 2 FFh

bool mayBegin(uint32_t firstFour) {
    bool dot = (firstFour & 0xFFFF) == DOT_NAME_START;
    bool fat = (firstFour & MEDIA_AND_ENTRY_ONE) == MEDIA_AND_ENTRY_ONE;
    return dot | fat;
}

class Pass {
public:
    Pass(const DiskInfo& disk, const PassLimits& limits) : disk_(disk), limits_(limits) {}

    /// The sectors of one read, where they landed.
    void examine(int32_t first, std::span<const uint8_t> sectors) {
        const size_t count = sectors.size() / SECTOR_SIZE;
        size_t i = 0;
        // Nearly every sector fails at once; a group is looked at closer
        // only when one of its sectors may begin a FAT or a directory.
        for (; i + GROUP <= count; i += GROUP) {
            bool any = false;
            for (size_t k = 0; k < GROUP; ++k) any |= mayBegin(readLe32(sectors.data() + (i + k) * SECTOR_SIZE, 0));
            if (!any) continue;
            for (size_t k = 0; k < GROUP; ++k) examineSector(first, sectors, i + k);
        }
        for (; i < count; ++i) examineSector(first, sectors, i);
    }
    LocateRecords& records() { return records_; }

private:
    void examineSector(int32_t first, std::span<const uint8_t> sectors, size_t index) {
        examineSector(int32_t(first + int32_t(index)), ConstSectorBuffer(sectors.data() + index * SECTOR_SIZE, SECTOR_SIZE));
    }
    void examineSector(int32_t sector, ConstSectorBuffer bytes) {
        // The first byte decides for nearly every sector: no test can pass
        // unless it is "." or a media byte.
        uint8_t first = bytes[0];
        if (first == '.') {
            if (std::optional<DirectoryHead> head = readDirectoryHead(bytes)) addHead(sector, *head);
        } else if (first >= 0xF0) {
            // A cluster of one sector is the smallest: no FAT here names more
            // clusters than sectors remain.
            int64_t highestCluster = int64_t(disk_.totalSectors) - sector + 1;
            if (uint8_t widths = fatStartWidths(bytes, highestCluster)) addFatStart(sector, widths, bytes);
        }
    }
    void addHead(int32_t sector, const DirectoryHead& head) {
        if (records_.heads.size() >= limits_.directoryHeads) {
            records_.headsCapped = true;
            return;
        }
        records_.heads.push_back({sector, head.dotCluster, head.newestDate});
    }
    void addFatStart(int32_t sector, uint8_t widths, ConstSectorBuffer bytes) {
        if (records_.fatStarts.size() >= limits_.fatStarts) {
            records_.fatStartsCapped = true;
            return;
        }
        records_.fatStarts.push_back({sector, widths, fatStartHash(bytes)});
    }

    const DiskInfo& disk_;
    const PassLimits& limits_;
    LocateRecords records_;
};

}  // namespace

LocateRecords passOverDisk(DiskReader& reader, const DiskInfo& disk, PassProgress& progress,
                           const PassLimits& limits) {
    Pass pass(disk, limits);
    std::span<uint8_t> buffer = reader.largeReadBuffer();
    const int64_t total = std::max(0, disk.totalSectors);
    int64_t unreadable = 0;
    for (int64_t first = 0; first < total;) {
        int count = int(std::min<int64_t>(LARGE_READ_SECTORS, total - first));
        std::span<uint8_t> run = buffer.first(size_t(count) * SECTOR_SIZE);
        if (reader.readSectors(disk, int32_t(first), count, run)) {
            pass.examine(int32_t(first), run);
        } else {
            for (int i = 0; i < count; ++i) {
                std::span<uint8_t> one = run.subspan(size_t(i) * SECTOR_SIZE, SECTOR_SIZE);
                int32_t sector = int32_t(first + i);
                if (reader.readSectors(disk, sector, 1, one)) {
                    pass.examine(sector, one);
                } else {
                    ++unreadable;
                }
            }
        }
        first += count;
        progress.passed(first, total);
    }
    LocateRecords& records = pass.records();
    records.sectorsPassed = total;
    records.sectorsUnreadable = unreadable;
    return std::move(records);
}

}  // namespace salvor
