// The plausibility test of a run of slots, with any bound, and the head test
// of a directory's continuation clusters.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/ByteOrder.h"
#include "fat/DirEntry.h"
#include "fat/DirectoryPlausibility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace salvor;
    if (size < 4) return 0;
    const int32_t bound = int32_t(readLe32(data, 0));
    std::span<const uint8_t> bytes(data + 4, size - 4);
    (void)looksLikeDirectory(bytes, bound);
    if (bytes.size() >= 512) (void)looksLikeDirectory(bytes.first(512), bound);
    if (bytes.size() >= 2 * SLOT_SIZE) (void)isDirectoryHeadOf(bytes.data(), bound);
    return 0;
}
