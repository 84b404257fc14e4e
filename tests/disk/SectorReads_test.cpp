/*
 * Checks the layer that reads disk sectors. DiskReader validates a request, picks the BIOS or the
 * IDE path by the kind of disk id, and passes the request on. Its three sector caches fetch a
 * block starting at the requested sector, and after a failed block read single sectors for a
 * while. Both paths here record what reaches them, and their sectors contain their own numbers, so
 * the tests can compare bytes as well as disk accesses. The upper bound depends on the route:
 * cache A goes by totalSectors, while the direct read and caches B and C go by the geometry.
 */
#include "disk/SectorReads.h"

#include <gtest/gtest.h>

#include "fat/DirEntry.h"
#include "support/DiskIdPrinter.h"
#include "support/Fakes.h"

namespace salvor {
namespace {

/// An image whose sectors carry their own number; every request is recorded.
struct StampedPath : SectorPath {
    // The number is stored in little-endian order and the rest of the sector is zero: sector 199
    // begins C7 00 00 00.
    explicit StampedPath(int32_t sectors) {
        disk.image.resize(size_t(sectors) * 512);
        for (int32_t s = 0; s < sectors; ++s) {
            for (int b = 0; b < 4; ++b) disk.image[size_t(s) * 512 + size_t(b)] = uint8_t(s >> (8 * b));
        }
    }
    // area is the one last announced through noteArea when the request came in, not something
    // passed with the read.
    struct Request {
        int32_t sector;
        int count;
        DiskArea area;
    };
    bool read(const DiskInfo& info, int32_t sector, int count, std::span<uint8_t> buffer) override {
        // Recorded before the read is tried, so a failed read counts as a disk access too.
        requests.push_back({sector, count, area});
        return disk.read(info, sector, count, buffer);
    }
    // Returns a pointer into the image without copying. The range must have been checked by the
    // caller, and the pointer holds as long as the image is not resized.
    const uint8_t* readInPlace(const DiskInfo&, int32_t sector, int count) override {
        inPlace.push_back({sector, count, area});
        return disk.image.data() + size_t(sector) * 512;
    }
    void noteArea(DiskArea next) override { area = next; }
    // An empty rule replaces the stored one, which is how a rule is cleared.
    void noteHeadFollowUp(FollowUpRule rule) override { followUp = std::move(rule); }
    DiskArea area = DiskArea::data;
    FollowUpRule followUp;
    test::MemoryDiskPath disk;
    std::vector<Request> requests;
    std::vector<Request> inPlace;  // the in-place reads, apart from requests
};

// Looks at the first sector of the buffer only; for a later sector of a run, read at its own
// offset, as with 512 for the second.
int32_t stampOf(const std::vector<uint8_t>& buffer) { return int32_t(readLe32(buffer.data(), 0)); }

// total is given apart from the geometry, so a test can make the disk larger or smaller than
// cylinders * heads * sectors. The LBA flags keep their defaults, and with those the geometry is
// the bound.
DiskInfo biosDisk(int32_t cylinders, int32_t heads, int32_t sectors, int32_t total) {
    DiskInfo disk;
    disk.id = DiskId::bios(1);
    disk.cylinders = cylinders;
    disk.heads = heads;
    disk.sectorsPerTrack = sectors;
    disk.totalSectors = total;
    return disk;
}

// 10 * 4 * 5 is 200, equal to totalSectors and to the size of both images, so the limits coincide
// until a test changes disk. The paths are declared before reader because members are built in
// that order and reader is built from them.
struct Fixture {
    StampedPath bios{200};
    StampedPath ide{200};
    DiskReader reader{bios, ide};
    DiskInfo disk = biosDisk(10, 4, 5, 200);
    std::vector<uint8_t> buffer = std::vector<uint8_t>(512);
};

// The area stays set in a path until the next announcement. Cache C and the direct read must
// therefore announce data themselves, or they would inherit table from the cache read before them.
TEST(ReadSectors, TheFatCachesTellTheHostTheirReadsAreOfTheFatArea) {
    Fixture f;
    ASSERT_TRUE(f.reader.sectorCacheA.read(f.reader, f.buffer, 10, f.disk));
    ASSERT_TRUE(f.reader.sectorCacheC.read(f.reader, f.buffer, 50, f.disk));
    ASSERT_TRUE(f.reader.sectorCacheB.read(f.reader, f.buffer, 90, f.disk));
    ASSERT_TRUE(f.reader.readSectorDirect(f.buffer, 150, f.disk));
    ASSERT_EQ(f.bios.requests.size(), 4u);
    EXPECT_EQ(f.bios.requests[0].area, DiskArea::table);
    EXPECT_EQ(f.bios.requests[1].area, DiskArea::data);
    EXPECT_EQ(f.bios.requests[2].area, DiskArea::table);
    EXPECT_EQ(f.bios.requests[3].area, DiskArea::data) << "the scan's cluster heads";
    EXPECT_EQ(stampOf(f.buffer), 150);
}

// The rule is set without naming a disk, so both paths have to hold it, and clearing it has to
// reach both as well.
TEST(ReadSectors, TheHeadFollowUpRuleReachesBothPathsAndIsCleared) {
    Fixture f;
    f.reader.noteHeadFollowUp([](std::span<const uint8_t> head) { return head[0] == 0x2E; });
    for (StampedPath* path : {&f.bios, &f.ide}) {
        ASSERT_TRUE(path->followUp);
        EXPECT_TRUE(path->followUp(std::vector<uint8_t>{0x2E}));
        EXPECT_FALSE(path->followUp(std::vector<uint8_t>{0x41}));
    }
    f.reader.noteHeadFollowUp(nullptr);
    EXPECT_FALSE(f.bios.followUp);
    EXPECT_FALSE(f.ide.followUp);
}

TEST(ReadSectors, RequestCheck) {
    // A request passes when its sector is not negative, its count is at least 1, sector + count is
    // at most 200 and the buffer holds count * 512 bytes: 190 + 10 passes, 199 + 2 does not.
    struct Case {
        const char* name;
        DiskId disk;
        int32_t sector;
        int count;
        size_t bufferBytes;
        bool read;
    };
    const Case cases[] = {
        {"first sector", DiskId::bios(1), 0, 1, 512, true},
        {"last sector", DiskId::bios(1), 199, 1, 512, true},
        {"run ending at the disk's end", DiskId::bios(1), 190, 10, 5120, true},
        {"sector totalSectors", DiskId::bios(1), 200, 1, 512, false},
        {"run past the end", DiskId::bios(1), 199, 2, 1024, false},
        {"negative sector", DiskId::bios(1), -1, 1, 512, false},
        {"count 2 with a 512-byte buffer", DiskId::bios(1), 0, 2, 512, false},
        {"count 0", DiskId::bios(1), 0, 0, 512, false},
        {"no disk", DiskId(), 0, 1, 512, false},
    };
    for (const Case& c : cases) {
        // A new fixture for each row, so the request count starts at zero.
        Fixture f;
        f.disk.id = c.disk;
        std::vector<uint8_t> buffer(c.bufferBytes);
        EXPECT_EQ(f.reader.readSectors(f.disk, c.sector, c.count, buffer), c.read) << c.name;
        EXPECT_EQ(f.bios.requests.size(), c.read ? 1u : 0u) << c.name << ": a refused request must not reach the disk";
    }
}

TEST(ReadSectors, DispatchesByDiskNumberAndLeavesTheRestOfTheBufferAlone) {
    Fixture f;
    // One sector more than is read, filled with a marker: sectors 7 and 8 take bytes 0 to 1023,
    // and from 1024 on the marker must survive.
    std::vector<uint8_t> buffer(3 * 512, 0xEE);
    f.disk.id = DiskId::ide(1);
    ASSERT_TRUE(f.reader.readSectors(f.disk, 7, 2, buffer));
    EXPECT_EQ(f.ide.requests.size(), 1u);
    EXPECT_EQ(f.bios.requests.size(), 0u);
    EXPECT_EQ(readLe32(buffer.data(), 512), 8u);
    EXPECT_EQ(buffer[1024], 0xEE);
    EXPECT_EQ(buffer.back(), 0xEE);

    // The kind of id chooses the path, so a BIOS disk with another number still lands on the BIOS
    // path.
    f.disk.id = DiskId::bios(8);
    ASSERT_TRUE(f.reader.readSectors(f.disk, 7, 1, buffer));
    EXPECT_EQ(f.bios.requests.size(), 1u);
}

TEST(ReadSectorDirect, IsBoundByTheGeometryNotByTotalSectors) {
    Fixture f;
    f.disk = biosDisk(2, 4, 5, 200);  // 40 sectors of geometry on a larger disk
    // 2 * 4 * 5 makes 39 the last readable sector. The image does contain sector 40, so its
    // refusal comes from the geometry, and neither refused read reaches the path.
    EXPECT_TRUE(f.reader.readSectorDirect(f.buffer, 39, f.disk));
    EXPECT_EQ(stampOf(f.buffer), 39);
    EXPECT_FALSE(f.reader.readSectorDirect(f.buffer, 40, f.disk));
    EXPECT_FALSE(f.reader.readSectorDirect(f.buffer, -1, f.disk));
    EXPECT_EQ(f.bios.requests.size(), 1u);
}

TEST(ReadSectorsInPlace, TheBoundsOfADirectReadAndTheDispatchByDiskNumber) {
    enum class Asked { none, bios, ide };
    // A run must end within both the geometry and totalSectors: 184 + 16 is 200 and passes, 185 +
    // 16 is 201 and fails, 30 + 16 exceeds the geometry's 40, and 90 + 16 exceeds a total of 100.
    // The row with one sector too many tests the length limit only as long as LARGE_READ_SECTORS +
    // 1 fits into 200 sectors.
    struct Case {
        const char* name;
        DiskInfo disk;
        int32_t sector;
        int count;
        Asked asked;
    };
    DiskInfo ide = biosDisk(10, 4, 5, 200);
    ide.id = DiskId::ide(1);
    DiskInfo none = biosDisk(10, 4, 5, 200);
    none.id = DiskId();
    const Case cases[] = {
        {"a BIOS disk", biosDisk(10, 4, 5, 200), 150, 1, Asked::bios},
        {"its last sector", biosDisk(10, 4, 5, 200), 199, 1, Asked::bios},
        {"an IDE disk", ide, 150, 1, Asked::ide},
        {"sector totalSectors", biosDisk(10, 4, 5, 200), 200, 1, Asked::none},
        {"past the geometry of a larger disk", biosDisk(2, 4, 5, 200), 40, 1, Asked::none},
        {"past totalSectors within the geometry", biosDisk(10, 4, 5, 100), 100, 1, Asked::none},
        {"negative sector", biosDisk(10, 4, 5, 200), -1, 1, Asked::none},
        {"no disk", none, 0, 1, Asked::none},
        {"a run of a BIOS disk", biosDisk(10, 4, 5, 200), 150, 16, Asked::bios},
        {"a run of an IDE disk", ide, 150, 16, Asked::ide},
        {"a run ending at the last sector", biosDisk(10, 4, 5, 200), 184, 16, Asked::bios},
        {"a run one sector past totalSectors", biosDisk(10, 4, 5, 200), 185, 16, Asked::none},
        {"a run ending past the geometry", biosDisk(2, 4, 5, 200), 30, 16, Asked::none},
        {"a run ending past totalSectors within the geometry", biosDisk(10, 4, 5, 100), 90, 16, Asked::none},
        {"the longest run", biosDisk(10, 4, 5, 200), 0, LARGE_READ_SECTORS, Asked::bios},
        {"one sector longer", biosDisk(10, 4, 5, 200), 0, LARGE_READ_SECTORS + 1, Asked::none},
        {"count 0", biosDisk(10, 4, 5, 200), 150, 0, Asked::none},
    };
    for (const Case& c : cases) {
        Fixture f;
        // A FAT read before: the in-place read tells the host it is of the data area.
        ASSERT_TRUE(f.reader.sectorCacheA.read(f.reader, f.buffer, 10, f.disk)) << c.name;
        const uint8_t* sector = f.reader.readSectorsInPlace(c.sector, c.count, c.disk);
        // Null for a refused row, in which neither path may see an in-place read.
        StampedPath* path = c.asked == Asked::bios ? &f.bios : c.asked == Asked::ide ? &f.ide : nullptr;
        ASSERT_EQ(f.bios.inPlace.size(), path == &f.bios ? 1u : 0u) << c.name;
        ASSERT_EQ(f.ide.inPlace.size(), path == &f.ide ? 1u : 0u) << c.name;
        EXPECT_EQ(f.bios.requests.size(), 1u) << c.name << ": only the FAT read";
        if (path == nullptr) {
            EXPECT_EQ(sector, nullptr) << c.name;
            continue;
        }
        // The address itself is compared, which proves that the caller gets the path's own memory
        // and not a copy.
        EXPECT_EQ(sector, path->disk.image.data() + size_t(c.sector) * 512) << c.name;
        EXPECT_EQ(path->inPlace[0].sector, c.sector) << c.name;
        EXPECT_EQ(path->inPlace[0].count, c.count) << c.name;
        EXPECT_EQ(path->inPlace[0].area, DiskArea::data) << c.name;
    }
}

// The sector is (cylinder * 255 + head) * 63 + sector - 1, as CHS sectors count from 1. For
// 1023/254/63 that is 261,119 * 63 + 62 = 16,450,559. Cylinder 200,000 would give 3,213,000,000,
// too much for a signed 32-bit number, so there is no result.
TEST(ChsToSector, CountsInTheLogicalGeometry) {
    DiskInfo disk = biosDisk(1024, 255, 63, 16450560);
    EXPECT_EQ(chsToSector(disk.geometry(), 0, 0, 1), 0);
    EXPECT_EQ(chsToSector(disk.geometry(), 1, 0, 1), 16065);
    EXPECT_EQ(chsToSector(disk.geometry(), 1023, 254, 63), 16450559);
    EXPECT_EQ(chsToSector(disk.geometry(), 200000, 0, 1), std::nullopt) << "beyond 32 bits";
}

// The pointer to member lets one row pick the same cache in each test's new DiskReader. backOff is
// the number of single-sector reads after a failed block, including the one that serves the failed
// request.
struct CacheCase {
    const char* name;
    SectorCache DiskReader::*cache;
    int blockSectors;
    int backOff;
};
const CacheCase CACHES[] = {
    {"cache A", &DiskReader::sectorCacheA, 8, 20},
    {"cache B", &DiskReader::sectorCacheB, 8, 20},
    {"cache C", &DiskReader::sectorCacheC, 32, 32},
};

TEST(SectorCache, ServesABlockThatStartsAtTheRequestedSector) {
    for (const CacheCase& c : CACHES) {
        Fixture f;
        SectorCache& cache = f.reader.*c.cache;
        ASSERT_TRUE(cache.read(f.reader, f.buffer, 5, f.disk)) << c.name;
        EXPECT_EQ(cache.baseSector(), 5) << c.name;
        // Cache A now holds sectors 5 to 12 and cache C 5 to 36. The block starts at the requested
        // sector rather than at a multiple of its size, so the whole loop is served from memory.
        for (int32_t s = 5; s < 5 + c.blockSectors; ++s) {
            ASSERT_TRUE(cache.read(f.reader, f.buffer, s, f.disk)) << c.name;
            EXPECT_EQ(stampOf(f.buffer), s) << c.name;
        }
        ASSERT_EQ(f.bios.requests.size(), 1u) << c.name;
        EXPECT_EQ(f.bios.requests[0].count, c.blockSectors) << c.name;
        cache.read(f.reader, f.buffer, 5 + c.blockSectors, f.disk);
        EXPECT_EQ(f.bios.requests.size(), 2u) << c.name << ": the sector after the block is a miss";
    }
}

TEST(SectorCache, LastSectorOfTheDiskIsReadAloneThenBacksOff) {
    for (const CacheCase& c : CACHES) {
        Fixture f;
        SectorCache& cache = f.reader.*c.cache;
        // A block from 199 would run past sector 200, so it is refused before it reaches the path,
        // and one single read fetches the sector.
        ASSERT_TRUE(cache.read(f.reader, f.buffer, 199, f.disk)) << c.name;
        EXPECT_EQ(stampOf(f.buffer), 199) << c.name;
        EXPECT_EQ(f.bios.requests.size(), 1u) << c.name << ": the block fails the request check";
        EXPECT_EQ(cache.directLeft(), c.backOff - 1) << c.name;
        // Uses up the back-off: with 20, the read of 199 left 19, and these 19 bring the requests
        // to 20. Neighbouring sectors are read one by one here, although a block would have
        // covered several of them.
        for (int i = 0; i < c.backOff - 1; ++i) {
            ASSERT_TRUE(cache.read(f.reader, f.buffer, i, f.disk)) << c.name;
            EXPECT_EQ(stampOf(f.buffer), i) << c.name;
        }
        EXPECT_EQ(f.bios.requests.size(), size_t(c.backOff)) << c.name;
        for (const auto& request : f.bios.requests) EXPECT_EQ(request.count, 1) << c.name;
        cache.read(f.reader, f.buffer, 100, f.disk);
        EXPECT_EQ(f.bios.requests.back().count, c.blockSectors) << c.name << ": block reads resume";
    }
}

TEST(SectorCache, FailedBlockReadBacksOffAndTheSectorStillArrives) {
    Fixture f;
    // The block for sector 10 covers 10 to 17 and fails on sector 12, yet sector 10 can be read by
    // itself.
    f.bios.disk.failing = {12};
    SectorCache& cache = f.reader.sectorCacheA;
    ASSERT_TRUE(cache.read(f.reader, f.buffer, 10, f.disk));
    EXPECT_EQ(stampOf(f.buffer), 10);
    // A failed block leaves the cache empty, so no partly filled block can be served later.
    EXPECT_EQ(cache.cachedDisk(), DiskId());
    EXPECT_EQ(cache.directLeft(), 19);
    EXPECT_FALSE(cache.read(f.reader, f.buffer, 12, f.disk));
    EXPECT_EQ(cache.directLeft(), 18) << "a failed direct read still counts";
}

TEST(SectorCache, SectorTotalSectorsAndTheGeometryBoundFailAtOnce) {
    Fixture f;
    // The geometry ends at 40 sectors and totalSectors at 200, which separates the two bounds.
    f.disk = biosDisk(2, 4, 5, 200);
    EXPECT_FALSE(f.reader.sectorCacheA.read(f.reader, f.buffer, 200, f.disk)) << "cache A: totalSectors";
    EXPECT_TRUE(f.reader.sectorCacheA.read(f.reader, f.buffer, 40, f.disk)) << "cache A ignores the geometry";
    EXPECT_FALSE(f.reader.sectorCacheB.read(f.reader, f.buffer, 40, f.disk)) << "cache B: cylinders x heads x sectors";
    EXPECT_FALSE(f.reader.sectorCacheC.read(f.reader, f.buffer, 40, f.disk)) << "cache C: cylinders x heads x sectors";
    // Cache A's block from sector 40 is the one access; the three refusals never reach the disk.
    EXPECT_EQ(f.bios.requests.size(), 1u);
}

TEST(SectorCache, ADiskReadBySectorNumberEndsAtItsLastSectorForEveryRead) {
    // 2 cylinders of 4 × 5 (40 sectors) and 7 sectors of a partial cylinder.
    struct Case {
        const char* name;
        DiskId id;
        bool extensions, lba;
        bool pastTheCylinders;  // sectors 40 to 46 readable by the direct read and caches B and C
    };
    const Case cases[] = {
        {"BIOS disk with the extensions", DiskId::bios(1), true, false, true},
        {"BIOS disk by CHS alone", DiskId::bios(1), false, false, false},
        {"IDE device by LBA", DiskId::ide(1), false, true, true},
        {"IDE device by CHS", DiskId::ide(1), false, false, false},
        {"an IDE device's flag does not count for a BIOS disk", DiskId::bios(1), false, true, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.disk = biosDisk(2, 4, 5, 47);
        f.disk.id = c.id;
        f.disk.biosExtensions = c.extensions;
        f.disk.ideLba = c.lba;
        EXPECT_EQ(f.disk.geometry().totalSectors(), c.pastTheCylinders ? 47 : 40) << c.name;
        EXPECT_EQ(f.reader.readSectorDirect(f.buffer, 46, f.disk), c.pastTheCylinders) << c.name;
        // A block of 8 from sector 40 would end one past the 47 sectors, so a permitted read has
        // to arrive through the single-sector fallback.
        EXPECT_EQ(f.reader.sectorCacheB.read(f.reader, f.buffer, 40, f.disk), c.pastTheCylinders) << c.name;
        EXPECT_EQ(f.reader.sectorCacheC.read(f.reader, f.buffer, 46, f.disk), c.pastTheCylinders) << c.name;
        // 40 + 7 is exactly 47, the longest run still allowed from there.
        EXPECT_EQ(f.reader.readSectorsInPlace(40, 7, f.disk) != nullptr, c.pastTheCylinders) << c.name;
        EXPECT_TRUE(f.reader.sectorCacheA.read(f.reader, f.buffer, 46, f.disk)) << c.name << ": cache A as ever";
        // Sector 47 equals totalSectors and is refused in each row, with or without LBA.
        EXPECT_FALSE(f.reader.readSectorDirect(f.buffer, 47, f.disk)) << c.name;
        EXPECT_FALSE(f.reader.sectorCacheC.read(f.reader, f.buffer, 47, f.disk)) << c.name;
    }
}

TEST(SectorCache, HitNeedsTheSameDiskNumberNotTheSameRecord) {
    Fixture f;
    SectorCache& cache = f.reader.sectorCacheC;
    ASSERT_TRUE(cache.read(f.reader, f.buffer, 0, f.disk));
    DiskInfo sameNumber = f.disk;
    // A hit compares the disk id and the sector, not the geometry, so changing a record's geometry
    // does not empty the cache.
    sameNumber.heads = 16;
    ASSERT_TRUE(cache.read(f.reader, f.buffer, 3, sameNumber));
    EXPECT_EQ(f.bios.requests.size(), 1u) << "another record with the same number hits";

    DiskInfo other = f.disk;
    other.id = DiskId::bios(2);
    ASSERT_TRUE(cache.read(f.reader, f.buffer, 3, other));
    EXPECT_EQ(f.bios.requests.size(), 2u) << "another disk number misses";
    // The cache holds one block of one disk, so the new disk's block replaces the old one.
    EXPECT_EQ(cache.cachedDisk(), DiskId::bios(2));
}

TEST(SectorCache, MinusOneEmptiesTheCacheButKeepsTheBackOff) {
    Fixture f;
    SectorCache& cache = f.reader.sectorCacheA;
    ASSERT_TRUE(cache.read(f.reader, f.buffer, 0, f.disk));
    // Sector -1 empties the cache; the call returns false although it has done its work, so the
    // result is no sign of a disk error.
    EXPECT_FALSE(cache.read(f.reader, f.buffer, -1, f.disk));
    EXPECT_EQ(cache.cachedDisk(), DiskId());
    // Sector 1 was in the block 0 to 7 loaded above and would have been a hit had the cache not
    // been emptied.
    ASSERT_TRUE(cache.read(f.reader, f.buffer, 1, f.disk));
    EXPECT_EQ(f.bios.requests.size(), 2u) << "emptied: sector 1 is read again";

    cache.read(f.reader, f.buffer, 199, f.disk);  // starts a back-off
    // Emptying must leave this count alone, or the next read would try a block again too early.
    int16_t left = cache.directLeft();
    EXPECT_FALSE(cache.read(f.reader, f.buffer, -1, f.disk));
    EXPECT_EQ(cache.directLeft(), left);
    size_t before = f.bios.requests.size();
    ASSERT_TRUE(cache.read(f.reader, f.buffer, 50, f.disk));
    EXPECT_EQ(f.bios.requests.size(), before + 1);
    EXPECT_EQ(f.bios.requests.back().count, 1) << "still backing off";
}

TEST(SectorCache, ShortBufferIsRefusedWithoutReading) {
    Fixture f;
    // Smaller than one sector: the request is refused before a block is fetched, so not even the
    // cache gets filled.
    std::vector<uint8_t> tiny(100);
    EXPECT_FALSE(f.reader.sectorCacheC.read(f.reader, tiny, 0, f.disk));
    EXPECT_TRUE(f.bios.requests.empty());
}

}  // namespace
}  // namespace salvor
