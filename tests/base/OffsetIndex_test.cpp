/*
 * Checks an index from offsets to values by running it beside a std::map. Both get the same sets
 * and erases, and a lookup and the size are compared after each step, so a difference shows close
 * to the step that caused it. A second test covers offsets below zero, which the index ignores.
 */
#include "base/OffsetIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace salvor {
namespace {

// Sets, replacements and erases in a random order, with offsets that crowd
// into few home slots, answer as a node-based map does.
TEST(OffsetIndex, AnswersAsAMapThroughGrowthAndErases) {
    OffsetIndex<uint32_t> index;
    std::map<int64_t, uint32_t> model;
    // The fixed seed makes a failing step number repeatable.
    std::mt19937 random(3);
    for (int step = 0; step < 200000; ++step) {
        const int64_t offset = int64_t(random() % 3000) * 65536;
        switch (random() % 3) {
        case 0:
            index.erase(offset);
            model.erase(offset);
            break;
        default:
            index.set(offset, uint32_t(step));
            model[offset] = uint32_t(step);
        }
        const int64_t probe = int64_t(random() % 3000) * 65536;
        const uint32_t* found = index.find(probe);
        auto expected = model.find(probe);
        ASSERT_EQ(found != nullptr, expected != model.end()) << "step " << step;
        if (found) {
            ASSERT_EQ(*found, expected->second) << "step " << step;
        }
        ASSERT_EQ(index.size(), model.size());
    }
    // Random probes can miss an entry, so what is left at the end is looked up in full.
    for (const auto& [offset, value] : model) {
        ASSERT_NE(index.find(offset), nullptr);
        EXPECT_EQ(*index.find(offset), value);
    }
}

TEST(OffsetIndex, NegativeOffsetsAreNeverHeld) {
    OffsetIndex<uint32_t> index;
    index.set(-512, 1);
    EXPECT_EQ(index.find(-512), nullptr);
    EXPECT_EQ(index.size(), 0u);
    index.erase(-512);
    index.set(0, 2);
    ASSERT_NE(index.find(0), nullptr);
    EXPECT_EQ(*index.find(0), 2u);
}

}  // namespace
}  // namespace salvor
