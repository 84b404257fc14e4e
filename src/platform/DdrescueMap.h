#pragma once
// A rescue mapfile: which byte areas of a disk were read ("+", finished) and
// which were not. Every sector with a byte outside the finished areas counts
// as unreadable, so data that was never rescued is reported, not used.

#include <cstdint>
#include <istream>
#include <optional>
#include <vector>

namespace salvor {

/// A half-open byte range [begin, end).
struct ByteRange {
    int64_t begin = 0;
    int64_t end = 0;
};

class DdrescueMap {
public:
    /// Any ranges, in any order; they are sorted and merged.
    explicit DdrescueMap(std::vector<ByteRange> finished);
    bool sectorUnreadable(int64_t sector) const { return !sectorsReadable(sector, 1); }
    /// True when every byte of the count sectors from first lies in a finished area.
    bool sectorsReadable(int64_t first, int64_t count) const;
    const std::vector<ByteRange>& finished() const { return finished_; }

private:
    std::vector<ByteRange> finished_;  // sorted, neither overlapping nor touching
};

/// More lines than this make a mapfile not valid.
constexpr int64_t MAX_MAPFILE_LINES = 10'000'000;
/// So does a line longer than this.
constexpr int MAX_MAPFILE_LINE_LENGTH = 1000;

struct DdrescueMapParse {
    std::optional<DdrescueMap> map;
    int64_t badLine = 0;  // 1-based number of the first line that is not valid, when map is empty
};

/// Lines starting with "#" are comments. The first other line is the status
/// line (position, status, optional pass); each later one is "position size
/// status", numbers decimal or hexadecimal with "0x".
DdrescueMapParse parseDdrescueMap(std::istream& in);

}  // namespace salvor
