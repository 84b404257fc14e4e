#include "base/ZeroBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace salvor {
namespace {

// Every length around the sizes compared at once, and a single set bit at every place:
// a tail past the last whole block counts as much as the blocks.
TEST(AllZero, FindsOneSetBitAnywhere) {
    for (size_t count : {0u, 1u, 7u, 8u, 9u, 11u, 32u, 63u, 64u, 65u, 511u, 512u, 513u, 1030u}) {
        std::vector<uint8_t> bytes(count + 1, 0);
        bytes[count] = 0xFF;  // just past the run: never looked at
        EXPECT_TRUE(allZero(bytes.data(), count)) << count;
        for (size_t at = 0; at < count; ++at) {
            bytes[at] = 0x80;
            EXPECT_FALSE(allZero(bytes.data(), count)) << count << " at " << at;
            bytes[at] = 0;
        }
    }
}

}  // namespace
}  // namespace salvor
