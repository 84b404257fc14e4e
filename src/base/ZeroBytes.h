#pragma once
// Whether a run of bytes is all zero, eight at a time: the scan asks this of
// every slot and every sector of every directory it lists.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace salvor {

inline bool allZero(const uint8_t* bytes, size_t count) {
    uint64_t any = 0;
    size_t at = 0;
    for (; at + 8 <= count; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        any |= word;
    }
    for (; at < count; ++at) any |= bytes[at];
    return any == 0;
}

}  // namespace salvor
