/*
 * Checks that BadSectorList, which keeps runs, answers exactly as a plain list of the sectors in
 * listing order would. firstNearByWalking states the rule; the random tests grow a list and a
 * vector side by side and compare their answers. Listing order matters to firstNear, which wants
 * the first near sector and not the nearest, but not to contains. The other tests fix how runs
 * join, how a mapfile answers for its sectors and what happens at the ends of the number range.
 */
#include "partition/BadSectorList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace salvor {
namespace {

constexpr DiskId FIRST_DISK = DiskId::bios(1);

// The rule the list must answer exactly: of the sectors in listing order, the
// first that lies above s or less than 16 below it.
std::optional<int32_t> firstNearByWalking(const std::vector<int32_t>& listed, int32_t s) {
    // The difference is taken in 64 bits, as two 32-bit sectors can lie further apart than 32 bits
    // hold. A sector above s gives a negative value and so counts however far away it is.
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
        // The highest sector that can be listed is 402, so the range also covers sectors with
        // nothing near, from 418 on, and negative ones below any run.
        for (int32_t s = -20; s < 450; ++s) {
            ASSERT_EQ(list.firstNear(s), firstNearByWalking(listed, s)) << "round " << round << " sector " << s;
            bool listedHere = std::find(listed.begin(), listed.end(), s) != listed.end();
            ASSERT_EQ(list.contains(s), listedHere) << "round " << round << " sector " << s;
        }
        // Sectors listed twice count twice, though the runs hold them once.
        EXPECT_EQ(list.size(), listed.size());
    }
}

TEST(BadSectorList, ScatteredFailuresInAnyOrderAnswerAsTheWalk) {
    // Enough runs below the top that the side list is merged in several times.
    std::mt19937 random(11);
    BadSectorList list;
    std::vector<int32_t> listed;
    std::uniform_int_distribution<int32_t> sector(0, 400000);
    for (int i = 0; i < 30000; ++i) {
        int32_t s = sector(random);
        if (i % 5 == 0 && !listed.empty()) s = listed.back() - 1;  // a damaged spot met from above
        // Where both conditions hold, as at i = 35, this one wins, since it is computed from the
        // same last sector.
        if (i % 7 == 0 && !listed.empty()) s = listed.back() + 1;
        list.push_back(s);
        listed.push_back(s);
    }
    // contains does not depend on order, so a sorted copy can check it quickly; the walk still
    // needs the listing order.
    std::vector<int32_t> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    for (int q = 0; q < 3000; ++q) {
        int32_t s = sector(random);
        ASSERT_EQ(list.firstNear(s), firstNearByWalking(listed, s)) << "sector " << s;
        ASSERT_EQ(list.contains(s), std::binary_search(sorted.begin(), sorted.end(), s)) << "sector " << s;
    }
    for (int32_t s : listed) ASSERT_TRUE(list.contains(s)) << "sector " << s;
    // One past each listed sector probes the upper ends of the runs, where a limit off by one
    // would show.
    for (int32_t s : listed) ASSERT_EQ(list.contains(s + 1), std::binary_search(sorted.begin(), sorted.end(), s + 1));
    EXPECT_EQ(list.size(), listed.size());
}

TEST(BadSectorList, RunsAreEightBytesAndListsOfTheSameSectorsAreEqual) {
    static_assert(sizeof(SectorRun) == 8, "two 32-bit sectors: a run and its record stay within 16 bytes");
    BadSectorList ascending{5, 6, 7, 9};
    BadSectorList again{5, 6, 7, 9};
    EXPECT_EQ(ascending, again);
    EXPECT_NE(ascending, (BadSectorList{5, 6, 7, 10}));
    SectorRuns runs;
    // 11 closes the gap between 10 and 12 and leaves one run, 2 extends the run of 3 downwards,
    // and 20 stays alone.
    for (int32_t s : {10, 12, 11, 3, 2, 20}) runs.insert(s);
    EXPECT_EQ(runs.runs(), (std::vector<SectorRun>{{2, 3}, {10, 12}, {20, 20}}));
}

TEST(BadSectorList, SectorsTheMapfileMarksAreAnsweredByIt) {
    // Bytes 0 to 4095 rescued, 4096 to 5119 not, then rescued up to 64 KiB.
    const DdrescueMap map({{0, 4096}, {5120, 65536}});
    BadSectorList list;
    list.useMapfile(FIRST_DISK, &map);
    for (int32_t s = 0; s < 140; ++s) {
        // 4096 / 512 = 8 and 5120 / 512 = 10, so sectors 8 and 9 are the gap. The map ends at
        // 65536 / 512 = 128, and what lies past its end counts as not rescued.
        EXPECT_EQ(list.markedByMapfile(FIRST_DISK, s), s == 8 || s == 9 || s >= 128) << "sector " << s;
        EXPECT_FALSE(list.markedByMapfile(DiskId::bios(2), s)) << "another disk, sector " << s;
    }
    // Counts a failure without naming a sector: the list is no longer empty, yet has nothing to
    // find.
    list.countMapfileFailure();
    EXPECT_FALSE(list.empty()) << "the run saw an unreadable sector";
    EXPECT_FALSE(list.contains(8)) << "nothing is kept for it";
    EXPECT_EQ(list.firstNear(8), std::nullopt);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.markedByMapfile(FIRST_DISK, 9)) << "the mapfile outlives a clear";
}

TEST(BadSectorList, EarlierNearbySectorHidesAListedOne) {
    // 120 is listed, but 130 came first and is near: the read is tried alone.
    BadSectorList list{130, 120};
    EXPECT_EQ(list.firstNear(120), 130);
    EXPECT_TRUE(list.contains(120));
    // 146 - 130 = 16 is just too far, while 145 is 15 above and still near. 120 is further below
    // both and changes nothing.
    EXPECT_EQ(list.firstNear(146), std::nullopt);
    EXPECT_EQ(list.firstNear(145), 130);
}

TEST(BadSectorList, ExtremeSectorsDoNotOverflow) {
    BadSectorList list{INT32_MAX, INT32_MIN};
    // INT32_MAX is listed first and lies above INT32_MIN, so it is the answer. In 32 bits the
    // difference would overflow.
    EXPECT_EQ(list.firstNear(INT32_MIN), INT32_MAX);
    EXPECT_TRUE(list.contains(INT32_MIN));
    EXPECT_FALSE(list.empty());
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.firstNear(0), std::nullopt);
}

}  // namespace
}  // namespace salvor
