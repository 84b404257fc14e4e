#include "fat/DirectoryPlausibility.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "support/RawImageBuilder.h"
#include "support/Slots.h"

namespace salvor {
namespace {

using namespace test;

TEST(LooksLikeDirectory, CountsGoodBadEmptyAndLongSlots) {
    const Slot file = shortSlot("FILE    TXT", 0x20, 5, 100);
    const Slot beyondBound = shortSlot("FILE    TXT", 0x20, 1001, 100);
    const Slot sizeWithoutCluster = shortSlot("FILE    TXT", 0x20, 0, 100);
    const Slot negativeCluster = shortSlot("FILE    TXT", 0x20, 0x80000005u, 100);
    const Slot longPiece = longNameSlot(0x41, u"name");
    const Slot deleted = deletedSlot(beyondBound);
    const Slot zero{};
    auto slots = [](std::initializer_list<std::pair<Slot, int>> runs) {
        std::vector<uint8_t> bytes;
        for (const auto& [slot, n] : runs) {
            for (int i = 0; i < n; ++i) bytes.insert(bytes.end(), slot.begin(), slot.end());
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool expected;
    };
    const Case CASES[] = {
        {"zero sector passes", slots({{zero, 16}}), true},
        {"files within the bound", slots({{file, 16}}), true},
        {"4 of 16 bad are tolerated", slots({{beyondBound, 4}, {file, 12}}), true},
        {"5 of 16 bad fail", slots({{file, 11}, {beyondBound, 5}}), false},
        {"a size without a cluster is bad", slots({{sizeWithoutCluster, 5}, {zero, 11}}), false},
        {"a negative cluster is bad", slots({{negativeCluster, 5}, {zero, 11}}), false},
        {"deleted slots count as empty", slots({{deleted, 16}}), true},
        {"long-name pieces are not bad", slots({{longPiece, 16}}), true},
        {"more bad than good fails", slots({{beyondBound, 3}, {file, 2}, {zero, 11}}), false},
        {"as many bad as good passes", slots({{beyondBound, 3}, {file, 3}, {zero, 10}}), true},
        {"no slots at all fail", {}, false},
    };
    for (const auto& c : CASES) EXPECT_EQ(looksLikeDirectory(c.bytes, 1000), c.expected) << c.name;
}

}  // namespace
}  // namespace salvor
