#include "partition/PartitionSectors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "support/PartitionFixture.h"

namespace salvor {
namespace {

using test::PARTITION_READS;
using test::PartitionFixture;
using test::PartitionRead;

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

/// A partition whose sectors hold their numbers and hand themselves over in
/// place, but for the sectors the mapfile leaves out, the list holds and the
/// disk fails; sectors 100 to 199 read shiftBy further on, if set.
struct InPlaceRig {
    PartitionFixture f{4};
    DdrescueMap map;
    InPlaceRig(const std::set<int32_t>& mapped, const std::set<int32_t>& listed, const std::set<int32_t>& failing,
               std::optional<int32_t> shiftBy)
        : map(mapLeavingOut(mapped, f.ctx.disk.totalSectors)) {
        f.stamp(0, f.ctx.disk.totalSectors);
        f.diskPath.handsOverInPlace = true;
        f.diskPath.failing = failing;
        f.ctx.badSectors.useMapfile(f.ctx.disk.id, &map);
        for (int32_t s : listed) f.ctx.badSectors.push_back(s);
        if (shiftBy) {
            f.ctx.layout.options.adjustOn = true;
            f.ctx.layout.computed.adjustFromSector = 100;
            f.ctx.layout.computed.adjustToSector = 199;
            f.ctx.layout.computed.adjustAmount = *shiftBy;
        }
    }
};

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
        mapped.ctx.badSectors.useMapfile(mapped.ctx.disk.id, &map);

        for (int read = 0; read < 600; ++read) {
            const int32_t s = read % 3 == 0 ? anySector(random) : (read * 7 + round) % total;
            const PartitionRead member = PARTITION_READS[size_t(random() % 4)];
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

// The in-place read refuses what the direct read refuses, through the same
// range shift, and leaves the counting and listing of a failure to the direct
// read that follows it.
TEST(PartitionSectors, InPlaceReadsWhatTheDirectReadReadsAndCountsNothing) {
    struct Case {
        const char* name;
        int32_t sector;
        std::set<int32_t> mapped, listed, failing;
        std::optional<int32_t> shiftBy;  // sectors 100 to 199 read this far on; nothing: no shift
        std::optional<int32_t> asked;    // of the disk path
    };
    const Case cases[] = {
        {"a good sector", 40, {}, {}, {}, {}, 40},
        {"a sector the mapfile marks", 40, {40}, {}, {}, {}, {}},
        {"a sector the list holds", 40, {}, {40}, {}, {}, {}},
        {"a sector beside one the list holds", 40, {}, {39, 41}, {}, {}, 40},
        {"a sector the disk fails", 40, {}, {}, {40}, {}, 40},
        {"a shifted sector", 120, {}, {}, {}, 50, 170},
        {"a sector below the shifted range", 99, {}, {}, {}, 50, 99},
        {"a sector above the shifted range", 200, {}, {}, {}, 50, 200},
        {"a shift by 0", 120, {}, {}, {}, 0, {}},
        {"the mapfile marks the shifted sector", 120, {170}, {}, {}, 50, {}},
        {"the mapfile marks the unshifted sector", 120, {120}, {}, {}, 50, 170},
        {"the list holds the shifted sector", 120, {}, {170}, {}, 50, {}},
    };
    for (const Case& c : cases) {
        InPlaceRig rig(c.mapped, c.listed, c.failing, c.shiftBy);
        PartitionFixture& f = rig.f;
        const BadSectorList before = f.ctx.badSectors;

        const uint8_t* held = f.ctx.partition.readDirectInPlace(c.sector);
        const bool expectHeld = c.asked && !c.failing.count(*c.asked);
        ASSERT_EQ(held != nullptr, expectHeld) << c.name;
        EXPECT_EQ(f.diskPath.inPlaceAsked, c.asked ? std::vector<int32_t>{*c.asked} : std::vector<int32_t>{})
            << c.name;
        EXPECT_EQ(f.ctx.badSectors, before) << c.name << ": nothing counted, nothing listed";
        if (held != nullptr) {
            EXPECT_EQ(held, f.sectorBytes(*c.asked)) << c.name << ": the path's own bytes";
        }

        // The direct read that follows gives the same answer and does the counting.
        std::array<uint8_t, 512> direct{};
        const bool directOk = f.ctx.partition.readDirect(direct, c.sector);
        EXPECT_EQ(directOk, expectHeld) << c.name;
        if (held != nullptr && directOk) {
            EXPECT_EQ(std::memcmp(held, direct.data(), 512), 0) << c.name;
        }
    }
}

// A run is handed over only as the one shifted run that cache C would read
// through its blocks: not across the edge of the shifted range, not near a
// listed failure, not over a sector the mapfile marks. Like the single
// sector, it counts and lists nothing.
TEST(PartitionSectors, RunInPlaceIsOneShiftedRunThatCacheCWouldRead) {
    struct Case {
        const char* name;
        int32_t first;
        int count;
        std::set<int32_t> mapped, listed, failing;
        std::optional<int32_t> shiftBy;  // sectors 100 to 199 read this far on; nothing: no shift
        std::optional<int32_t> asked;    // the first sector asked of the disk path
    };
    const Case cases[] = {
        {"a good run", 40, 16, {}, {}, {}, {}, 40},
        {"a run the disk fails in the middle", 40, 16, {}, {}, {47}, {}, 40},
        {"the mapfile marks a sector in the middle", 40, 16, {47}, {}, {}, {}, {}},
        {"the mapfile marks the sector before", 40, 16, {39}, {}, {}, {}, 40},
        {"the mapfile marks the sector after", 40, 16, {56}, {}, {}, {}, 40},
        {"a listed sector in the middle", 40, 16, {}, {47}, {}, {}, {}},
        {"a listed sector 15 below the run", 40, 16, {}, {25}, {}, {}, {}},
        {"a listed sector 16 below the run", 40, 16, {}, {24}, {}, {}, 40},
        {"a listed sector far above the run", 40, 16, {}, {250}, {}, {}, {}},
        {"a run inside the shifted range", 120, 16, {}, {}, {}, 50, 170},
        {"a run that ends with the shifted range", 184, 16, {}, {}, {}, 50, 234},
        {"a run into the shifted range", 90, 16, {}, {}, {}, 50, {}},
        {"a run out of the shifted range", 190, 16, {}, {}, {}, 50, {}},
        {"a run inside a range shifted back", 120, 16, {}, {}, {}, -50, 70},
        {"a run into a range shifted back", 90, 16, {}, {}, {}, -50, {}},
        {"a run into a range shifted by 0", 90, 16, {}, {}, {}, 0, {}},
        {"a run inside a range shifted by 0", 120, 16, {}, {}, {}, 0, {}},
        {"the mapfile marks a sector of the shifted run", 120, 16, {175}, {}, {}, 50, {}},
        {"the mapfile marks a sector of the unshifted run only", 120, 16, {125}, {}, {}, 50, 170},
        {"a listed sector near the shifted run", 120, 16, {}, {160}, {}, 50, {}},
        {"a listed sector near the unshifted run only", 120, 16, {}, {110}, {}, 50, 170},
        {"count 0", 40, 0, {}, {}, {}, {}, {}},
        {"a negative first sector", -1, 16, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        InPlaceRig rig(c.mapped, c.listed, c.failing, c.shiftBy);
        PartitionFixture& f = rig.f;
        const BadSectorList before = f.ctx.badSectors;

        const uint8_t* held = f.ctx.partition.readRunInPlace(c.first, c.count);
        const bool expectHeld = c.asked && c.failing.empty();
        ASSERT_EQ(held != nullptr, expectHeld) << c.name;
        EXPECT_EQ(f.diskPath.inPlaceAsked, c.asked ? std::vector<int32_t>{*c.asked} : std::vector<int32_t>{})
            << c.name;
        EXPECT_EQ(f.diskPath.inPlaceCounts, c.asked ? std::vector<int>{c.count} : std::vector<int>{}) << c.name;
        EXPECT_EQ(f.ctx.badSectors, before) << c.name << ": nothing counted, nothing listed";
        if (held == nullptr) continue;
        EXPECT_EQ(held, f.sectorBytes(*c.asked)) << c.name << ": the path's own bytes";
        // The same sectors read one by one through cache C.
        for (int k = 0; k < c.count; ++k) {
            std::array<uint8_t, 512> alone{};
            ASSERT_TRUE(test::readThroughC(f.ctx.partition, alone, c.first + k)) << c.name << ", " << k;
            EXPECT_EQ(std::memcmp(held + size_t(k) * 512, alone.data(), 512), 0) << c.name << ", " << k;
        }
    }
}

// The heads of a run of clusters are handed over as far as each one's
// readDirectInPlace would hand it over: short of a sector the mapfile marks
// or the list holds, and of the shifted range's edge; taking them lists and
// counts nothing and tells the path where the run lay on the disk.
TEST(PartitionSectors, AStrideOfHeadsEndsWhereAReadInPlaceWouldFail) {
    struct Case {
        const char* name;
        int32_t first;
        std::set<int32_t> mapped, listed;
        std::optional<int32_t> shiftBy;
        int held;               // of 8 heads 4 sectors apart
        std::optional<int32_t> onDisk;  // where the path was asked for them
    };
    const Case cases[] = {
        {"all good", 40, {}, {}, {}, 8, 40},
        {"the mapfile marks the fourth", 40, {52}, {}, {}, 3, 40},
        {"the list holds the first", 40, {}, {40}, {}, 0, 40},
        {"a listed sector between heads", 40, {}, {41, 43}, {}, 8, 40},
        {"into the shifted range", 88, {}, {}, 50, 3, 88},
        {"within the shifted range", 120, {}, {}, 50, 8, 170},
        {"out of the shifted range", 180, {}, {}, 50, 5, 230},
        {"a shift by 0", 120, {}, {}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        InPlaceRig rig(c.mapped, c.listed, {}, c.shiftBy);
        PartitionFixture& f = rig.f;
        const BadSectorList before = f.ctx.badSectors;
        const HeldStride held = f.ctx.partition.heldDirectStride(c.first, 4, 8);
        EXPECT_EQ(held.count, c.held) << c.name;
        if (c.onDisk) {
            ASSERT_EQ(f.diskPath.strideAsked.size(), 1u) << c.name;
            EXPECT_EQ(f.diskPath.strideAsked[0].sector, *c.onDisk) << c.name;
        } else {
            EXPECT_TRUE(f.diskPath.strideAsked.empty()) << c.name;
        }
        if (held.count > 0) {
            EXPECT_EQ(held.first, f.sectorBytes(*c.onDisk)) << c.name;
            f.ctx.partition.takeDirectStride(c.first, 4, held.count);
            const auto taken = decltype(f.diskPath.strideTaken)::value_type{*c.onDisk, 4, held.count};
            ASSERT_EQ(f.diskPath.strideTaken.size(), 1u) << c.name;
            EXPECT_TRUE(f.diskPath.strideTaken[0] == taken) << c.name;
        }
        EXPECT_EQ(f.ctx.badSectors, before) << c.name << ": nothing counted, nothing listed";
    }
}

// A sector comes from cache A's or B's block without a read exactly where
// the read itself would take it from there; nothing is read, counted or
// listed either way.
TEST(PartitionSectors, HeldSectorsAreWhatTheReadTakesFromTheCachesBlock) {
    struct Case {
        const char* name;
        int32_t read, asked;  // the sector read first, then the one asked for
        std::set<int32_t> mapped, listedAfter;
        std::optional<int32_t> shiftBy;
        bool held;
    };
    const Case cases[] = {
        {"in the block", 60, 65, {}, {}, {}, true},
        {"the block's last", 60, 67, {}, {}, {}, true},
        {"after the block", 60, 68, {}, {}, {}, false},
        {"before the block", 60, 59, {}, {}, {}, false},
        {"marked by the mapfile", 60, 65, {65}, {}, {}, false},
        {"near a failure listed since", 60, 65, {}, {58}, {}, false},
        {"through the range shift", 150, 152, {}, {}, 50, true},
    };
    using Cache = SectorCache DiskReader::*;
    for (const Case& c : cases) {
        for (Cache cache : {&DiskReader::sectorCacheA, &DiskReader::sectorCacheB}) {
            InPlaceRig rig(c.mapped, {}, {}, c.shiftBy);
            PartitionAccess& partition = rig.f.ctx.partition;
            std::array<uint8_t, 512> got{}, expected{};
            ASSERT_TRUE(partition.read(partition.reader.*cache, got, c.read)) << c.name;
            for (int32_t s : c.listedAfter) rig.f.ctx.badSectors.push_back(s);
            const int reads = rig.f.diskPath.reads;
            const BadSectorList listed = rig.f.ctx.badSectors;
            got.fill(0xAA);
            EXPECT_EQ(partition.peek(partition.reader.*cache, got, c.asked), c.held) << c.name;
            EXPECT_EQ(rig.f.diskPath.reads, reads) << c.name;
            EXPECT_EQ(rig.f.ctx.badSectors, listed) << c.name;
            if (!c.held) continue;
            ASSERT_TRUE(partition.read(partition.reader.*cache, expected, c.asked)) << c.name;
            EXPECT_EQ(rig.f.diskPath.reads, reads) << c.name << ": the read took it from the block too";
            EXPECT_EQ(got, expected) << c.name;
        }
    }
}

}  // namespace
}  // namespace salvor
