#pragma once
// Whether a run of bytes is all zero, eight at a time: the scan asks this of
// every slot and every sector of every directory it lists.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace salvor {

inline bool allZero(const uint8_t* bytes, size_t count) {
    size_t at = 0;
    // A line of 64 bytes at a time, its words or-ed together (vector code):
    // most sectors asked about are empty slots of a directory, and one that
    // holds data ends at its first line.
    for (; at + 64 <= count; at += 64) {
        uint64_t words[8];
        std::memcpy(words, bytes + at, sizeof words);
        uint64_t any = 0;
        for (uint64_t word : words) any |= word;
        if (any != 0) return false;
    }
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
