#include "fat/FillerBytes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace salvor {
namespace {

/// The byte-by-byte count the rule is defined by.
bool runByCounting(const std::vector<uint8_t>& bytes) {
    int run = 0;
    for (uint8_t b : bytes) {
        run = b == FDISK_FILLER_BYTE ? run + 1 : 0;
        if (run >= FILLER_RUN) return true;
    }
    return false;
}

TEST(FillerBytes, ARunOf512AnywhereIsFoundAndShorterOnesAreNot) {
    struct Case {
        const char* name;
        size_t start, length;
        bool found;
    };
    const Case CASES[] = {
        {"aligned 512", 0, 512, true},   {"unaligned 512", 300, 512, true}, {"511", 300, 511, false},
        {"to the very end", 8192 - 512, 512, true}, {"511 at the end", 8192 - 511, 511, false},
        {"across an aligned offset", 1023, 512, true},
    };
    for (const Case& c : CASES) {
        std::vector<uint8_t> bytes(8192, 0x41);
        std::fill_n(bytes.begin() + ptrdiff_t(c.start), c.length, FDISK_FILLER_BYTE);
        EXPECT_EQ(hasFillerRun(bytes), c.found) << c.name;
    }
}

TEST(FillerBytes, AgreesWithCountingOnRandomRuns) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<uint8_t> bytes(size_t(random() % 9000 + 1), 0);
        for (uint8_t& b : bytes) b = random() % 8 == 0 ? 0 : FDISK_FILLER_BYTE;
        // Long stretches of filler with rare breaks give runs near the limit.
        for (int k = 0; k < 3; ++k) {
            size_t at = random() % bytes.size(), n = std::min(bytes.size() - at, size_t(random() % 700));
            std::fill_n(bytes.begin() + ptrdiff_t(at), n, FDISK_FILLER_BYTE);
        }
        ASSERT_EQ(hasFillerRun(bytes), runByCounting(bytes)) << "trial " << trial;
    }
}

}  // namespace
}  // namespace salvor
