#pragma once
// The text of a ddrescue mapfile for a test disk: every byte rescued but the
// runs of sectors given, which are marked as bad.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace salvor::test {

/// A sector run: its first sector and its count.
using SectorSpan = std::pair<int64_t, int64_t>;

inline std::string mapfileText(int64_t diskBytes, std::vector<SectorSpan> unrescued) {
    std::sort(unrescued.begin(), unrescued.end());
    std::ostringstream map;
    map << "# Mapfile. Created by a test\n0x00000000 + 1\n";
    int64_t at = 0;
    auto area = [&](int64_t to, char status) {
        if (to > at) map << "0x" << std::hex << at << " 0x" << to - at << std::dec << " " << status << "\n";
        at = std::max(at, to);
    };
    for (const auto& [first, count] : unrescued) {
        area(first * 512, '+');
        area((first + count) * 512, '-');
    }
    area(diskBytes, '+');
    return map.str();
}

}  // namespace salvor::test
