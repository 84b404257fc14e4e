#include "base/ZeroBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace salvor {
namespace {

// Every length around the word and line sizes, and a single set bit at every place:
// the tail past the last whole word counts as much as the words.
TEST(AllZero, FindsOneSetBitAnywhere) {
    for (size_t count : {0u, 1u, 7u, 8u, 9u, 11u, 32u, 63u, 64u, 65u, 72u, 129u, 512u, 515u}) {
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
