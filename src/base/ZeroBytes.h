#pragma once
// Whether a run of bytes is all zero, eight at a time: the scan asks this of
// every slot and every sector of every directory it lists.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace salvor {

inline bool allZero(const uint8_t* bytes, size_t count) {
    size_t at = 0;
    // Most sectors asked about hold data: the first word that is not zero ends it.
    for (; at + 8 <= count; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        if (word != 0) return false;
    }
    for (; at < count; ++at) {
        if (bytes[at] != 0) return false;
    }
    return true;
}

}  // namespace salvor
