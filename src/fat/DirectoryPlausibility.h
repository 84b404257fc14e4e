#pragma once
// Whether a run of 32-byte slots reads as a directory: the test the search
// and locate both put a cluster's bytes to.

#include <cstdint>
#include <span>

namespace salvor {

/// The plausibility test of a run of 32-byte slots: too many slots with a
/// cluster number outside 0 … bound make it false.
bool looksLikeDirectory(std::span<const uint8_t> bytes, int32_t bound);

}  // namespace salvor
