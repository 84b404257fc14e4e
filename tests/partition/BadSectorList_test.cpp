#include "partition/BadSectorList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace salvor {
namespace {

// The rule the list must answer exactly: of the sectors in listing order, the
// first that lies above s or less than 16 below it.
std::optional<int32_t> firstNearByWalking(const std::vector<int32_t>& listed, int32_t s) {
    auto it = std::find_if(listed.begin(), listed.end(), [s](int32_t b) { return int64_t(s) - b < 16; });
    if (it == listed.end()) return std::nullopt;
    return *it;
}

TEST(BadSectorList, AnswersAsAWalkOverTheListWould) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        BadSectorList list;
        std::vector<int32_t> listed;
        std::uniform_int_distribution<int32_t> sector(0, 400);
        for (int i = 0; i < 60; ++i) {
            // Failures come in runs, ascending mostly, as a scan meets damage.
            int32_t s = (i % 3 == 0) ? sector(random) : (listed.empty() ? 0 : listed.back() + 1);
            list.push_back(s);
            listed.push_back(s);
        }
        for (int32_t s = -20; s < 450; ++s) {
            ASSERT_EQ(list.firstNear(s), firstNearByWalking(listed, s)) << "round " << round << " sector " << s;
            bool listedHere = std::find(listed.begin(), listed.end(), s) != listed.end();
            ASSERT_EQ(list.contains(s), listedHere) << "round " << round << " sector " << s;
        }
        EXPECT_EQ(list.size(), listed.size());
    }
}

TEST(BadSectorList, EarlierNearbySectorHidesAListedOne) {
    // 120 is listed, but 130 came first and is near: the read is tried alone.
    BadSectorList list{130, 120};
    EXPECT_EQ(list.firstNear(120), 130);
    EXPECT_TRUE(list.contains(120));
    EXPECT_EQ(list.firstNear(146), std::nullopt);
    EXPECT_EQ(list.firstNear(145), 130);
}

TEST(BadSectorList, ExtremeSectorsDoNotOverflow) {
    BadSectorList list{INT32_MAX, INT32_MIN};
    EXPECT_EQ(list.firstNear(INT32_MIN), INT32_MAX);
    EXPECT_TRUE(list.contains(INT32_MIN));
    EXPECT_FALSE(list.empty());
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.firstNear(0), std::nullopt);
}

}  // namespace
}  // namespace salvor
