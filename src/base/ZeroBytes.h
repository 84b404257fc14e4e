#pragma once
// Whether a run of bytes is all zero: the scan asks this of every slot and
// every sector of every directory it lists.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace salvor {

inline bool allZero(const uint8_t* bytes, size_t count) {
    // Compared with a block of zeros: the library's compare runs in vector
    // code and stops at the first difference, where a sector holds data.
    static constexpr uint8_t ZEROS[512] = {};
    while (count > 0) {
        const size_t n = count < sizeof ZEROS ? count : sizeof ZEROS;
        if (std::memcmp(bytes, ZEROS, n) != 0) return false;
        bytes += n;
        count -= n;
    }
    return true;
}

}  // namespace salvor
