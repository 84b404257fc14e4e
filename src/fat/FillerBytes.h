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

// Every run of FILLER_RUN bytes holds exactly one offset that is a multiple
// of FILLER_RUN, so only those offsets start a look at their run: a chunk of
// file data costs one byte in FILLER_RUN.
inline bool hasFillerRun(std::span<const uint8_t> bytes) {
    for (size_t at = 0; at < bytes.size(); at += FILLER_RUN) {
        if (bytes[at] != FDISK_FILLER_BYTE) continue;
        size_t first = at, end = at + 1;
        while (first > 0 && bytes[first - 1] == FDISK_FILLER_BYTE) --first;
        while (end < bytes.size() && bytes[end] == FDISK_FILLER_BYTE) ++end;
        if (end - first >= size_t(FILLER_RUN)) return true;
    }
    return false;
}

/// The file's last piece is marked when it holds nothing else.
inline bool allFiller(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == FDISK_FILLER_BYTE; });
}

}  // namespace salvor
