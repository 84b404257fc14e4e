#pragma once
// The filler bytes fdisk leaves in sectors nothing has written since: a file
// that holds them was cut by a repartitioning.

#include <algorithm>
#include <cstdint>
#include <span>

#include "base/SectorSize.h"

namespace salvor {

/// A run this long anywhere in a file's full chunks marks it.
constexpr int FILLER_RUN = 512;

inline bool hasFillerRun(std::span<const uint8_t> bytes) {
    int run = 0;
    for (uint8_t b : bytes) {
        run = b == FDISK_FILLER_BYTE ? run + 1 : 0;
        if (run >= FILLER_RUN) return true;
    }
    return false;
}

/// The file's last piece is marked when it holds nothing else.
inline bool allFiller(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == FDISK_FILLER_BYTE; });
}

}  // namespace salvor
