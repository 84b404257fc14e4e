#include "partition/PartitionSectors.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <vector>

#include "support/PartitionFixture.h"

namespace salvor {
namespace {

using test::PartitionFixture;

using ReadMember = bool (*)(PartitionAccess&, SectorBuffer, int32_t);
const ReadMember MEMBERS[] = {readPartitionSectorA, readPartitionSectorB, readPartitionSectorC,
                              readPartitionSectorPlain};

/// The finished areas of a mapfile that leaves exactly the given sectors unrescued.
DdrescueMap mapLeavingOut(const std::set<int32_t>& unreadable, int32_t totalSectors) {
    std::vector<ByteRange> finished;
    int64_t from = 0;
    for (int32_t s : unreadable) {
        if (s > from) finished.push_back({from * 512, int64_t(s) * 512});
        from = s + 1;
    }
    finished.push_back({from * 512, int64_t(totalSectors) * 512});
    return DdrescueMap(std::move(finished));
}

// The mapfile's sectors fail without a read and are kept nowhere; every read
// still answers as it does when the disk itself fails them and the list
// holds them.
TEST(PartitionSectors, MapfileSectorsAnswerAsSectorsTheListHolds) {
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        PartitionFixture listed(4), mapped(4);
        const int32_t total = listed.ctx.disk.totalSectors;
        listed.stamp(0, total);
        mapped.stamp(0, total);
        std::set<int32_t> unreadable;
        std::uniform_int_distribution<int32_t> anySector(0, total - 1);
        for (int i = 0; i < 40; ++i) {
            int32_t s = anySector(random);
            for (int32_t k = 0; k < 1 + i % 3 && s + k < total; ++k) unreadable.insert(s + k);
        }
        listed.diskPath.failing.insert(unreadable.begin(), unreadable.end());
        // A sector the mapfile does not know fails at the disk in both.
        const int32_t unknownBad = anySector(random);
        listed.diskPath.failing.insert(unknownBad);
        mapped.diskPath.failing.insert(unknownBad);
        const DdrescueMap map = mapLeavingOut(unreadable, total);
        mapped.ctx.badSectors.useMapfile(mapped.ctx.disk.diskNumber, &map);

        for (int read = 0; read < 600; ++read) {
            const int32_t s = read % 3 == 0 ? anySector(random) : (read * 7 + round) % total;
            const ReadMember member = MEMBERS[size_t(random() % 4)];
            std::array<uint8_t, 512> fromListed{}, fromMapped{};
            const bool listedOk = member(listed.ctx.partition, fromListed, s);
            const bool mappedOk = member(mapped.ctx.partition, fromMapped, s);
            ASSERT_EQ(mappedOk, listedOk) << "round " << round << ", sector " << s;
            ASSERT_EQ(mappedOk, !unreadable.count(s) && s != unknownBad) << "round " << round << ", sector " << s;
            if (listedOk) {
                ASSERT_EQ(fromMapped, fromListed) << "round " << round << ", sector " << s;
            }
            ASSERT_EQ(mapped.ctx.badSectors.empty(), listed.ctx.badSectors.empty()) << "round " << round;
        }
        for (int32_t s : unreadable) {
            if (s != unknownBad) {
                EXPECT_FALSE(mapped.ctx.badSectors.contains(s)) << "kept nowhere: " << s;
            }
        }
    }
}

}  // namespace
}  // namespace salvor
