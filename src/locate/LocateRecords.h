#pragma once
// What a pass over the whole disk keeps of what it saw: a few bytes for each
// sector where a FAT or a directory may begin. The rest is read again later.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace salvor {

/// A sector that reads as the first sector of a FAT.
struct FatStartRecord {
    int32_t sector = 0;
    uint8_t widths = 0;  // FAT_START_16 and FAT_START_32 bits
    uint64_t hash = 0;   // fatStartHash: equal for the two copies of one FAT
};

/// A sector whose first two slots are "." and "..".
struct DirectoryHeadRecord {
    int32_t sector = 0;
    int32_t dotCluster = 0;
    uint16_t newestDate = 0;
};

/// Bounds that keep the records small whatever the disk holds.
constexpr size_t MAX_FAT_STARTS = 100000;
constexpr size_t MAX_DIRECTORY_HEADS = 1000000;

struct LocateRecords {
    std::vector<FatStartRecord> fatStarts;     // in sector order
    std::vector<DirectoryHeadRecord> heads;    // in sector order
    bool fatStartsCapped = false;              // more were seen than kept
    bool headsCapped = false;
    int64_t sectorsPassed = 0;                 // sectors the pass went over
    int64_t sectorsUnreadable = 0;             // of those, sectors that could not be read
};

}  // namespace salvor
