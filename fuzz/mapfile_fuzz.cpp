// The mapfile parser on any text, and the questions asked of the map it gives.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/DdrescueMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace salvor;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    DdrescueMapParse parsed = parseDdrescueMap(in);
    if (!parsed.map) return 0;
    const DdrescueMap& map = *parsed.map;
    int64_t previousEnd = INT64_MIN;
    for (const ByteRange& range : map.finished()) {
        // Sorted, merged and non-empty, whatever the lines said.
        if (range.begin <= previousEnd || range.end <= range.begin) __builtin_trap();
        previousEnd = range.end;
        (void)map.sectorsReadable(range.begin / 512, 1);
        (void)map.sectorsReadable(range.end / 512, 2);
    }
    for (int64_t sector : {int64_t(0), int64_t(1), int64_t(size), INT64_MAX / 512, INT64_MAX}) {
        (void)map.sectorUnreadable(sector);
        (void)map.sectorsReadable(sector, 64);
    }
    return 0;
}
