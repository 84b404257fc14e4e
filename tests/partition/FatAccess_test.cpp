/*
 * Checks how a FAT sector is obtained: from which copy, from which source (disk, image file or
 * extended memory) and with what result on failure. The first tests fix the rules for a plausible
 * sector and a run on bare bytes; the next apply them through readFatSector. The others cover the
 * partition reads below it, with bad sector list and shifted range, and the two other sources,
 * which openFatFile and loadFatIntoXms must set up before a read. The calls share their state in
 * f.ctx, while f.diskPath counts disk reads and fails chosen sectors.
 */
#include "partition/FatAccess.h"

#include <gtest/gtest.h>

#include "scan/Chains.h"
#include "support/PartitionFixture.h"

namespace salvor {
namespace {

using test::PartitionFixture;
using SectorBytes = std::array<uint8_t, 512>;

// Entries are stored low byte first, as on disk.
void put16(SectorBytes& s, int entry, uint16_t v) {
    s[size_t(entry) * 2] = uint8_t(v);
    s[size_t(entry) * 2 + 1] = uint8_t(v >> 8);
}
void put32(SectorBytes& s, int entry, uint32_t v) { PartitionFixture::putLe32(s.data(), entry * 4, v); }

/// No zeros, no FFFFh and no links: not a FAT sector.
SectorBytes noise() {
    SectorBytes s{};
    for (int e = 0; e < 256; ++e) put16(s, e, e % 2 ? 0x1234 : 0x4321);
    return s;
}
/// n links from the first entry on (1, 2, 3 ...), noise after.
SectorBytes linked(int n) {
    SectorBytes s = noise();
    for (int e = 0; e < n; ++e) put16(s, e, uint16_t(e + 1));
    return s;
}
SectorBytes zerosThenNoise(int zeros) {
    SectorBytes s = noise();
    for (int e = 0; e < zeros; ++e) put16(s, e, 0);
    return s;
}
SectorBytes endMarks(int n) {
    SectorBytes s = noise();
    for (int e = 0; e < n; ++e) put16(s, e, 0xFFFF);
    return s;
}
/// 4-byte entries, the first n with a top byte of 0Fh, the rest with 12h.
SectorBytes marked32(int n) {
    SectorBytes s{};
    for (int e = 0; e < 128; ++e) put32(s, e, e < n ? 0x0FFFFFFF : 0x12000000);
    return s;
}
SectorBytes filled(uint8_t b) {
    SectorBytes s;
    s.fill(b);
    return s;
}

// The rows stand next to the limits. A 2-byte sector passes with more than 30 links, more than 150
// zeros or 151 end marks; a 4-byte one needs 124 of its 128 top bytes to be 0 or 0Fh.
TEST(FatSectorTests, PlausibilityThresholds) {
    struct Case {
        const char* name;
        SectorBytes sector;
        bool fourByte, plausible;
    };
    const Case cases[] = {
        {"noise", noise(), false, false},
        {"all zero", filled(0), false, true},
        {"31 links", linked(31), false, true},
        {"30 links", linked(30), false, false},
        {"151 zeros", zerosThenNoise(151), false, true},
        {"150 zeros", zerosThenNoise(150), false, false},
        {"151 end marks", endMarks(151), false, true},
        {"124 FAT32 entries marked", marked32(124), true, true},
        {"123 FAT32 entries marked", marked32(123), true, false},
        {"zero top bytes count too", filled(0), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fatSectorPlausible(c.sector, c.fourByte), c.plausible) << c.name;
    }
}

// Entry e of FAT sector i belongs to cluster i * 256 + e, or i * 128 + e with 4-byte entries.
// Whether it points to its successor can therefore be told only with the index of the sector.
TEST(FatSectorTests, RunNeedsTwoEntriesPointingToTheirSuccessor) {
    SectorBytes run16 = filled(0);  // sector 3 of the FAT: clusters 768 ...
    // Entry 4 of sector 3 belongs to cluster 772 and holds 773; entry 5 then holds 774. At index 2
    // the same entry would belong to cluster 516, so the same bytes are no run there.
    put16(run16, 4, 3 * 256 + 5);
    put16(run16, 5, 3 * 256 + 6);
    SectorBytes single16 = filled(0);
    put16(single16, 4, 3 * 256 + 5);
    SectorBytes run32 = filled(0);  // sector 2: clusters 256 ...
    // Entry 9 of sector 2 belongs to cluster 2 * 128 + 9 = 265 and holds 266.
    put32(run32, 9, 2 * 128 + 10);
    put32(run32, 10, 2 * 128 + 11);
    SectorBytes run32BadFirst = run32;
    // A top byte of F0h is no FAT32 value, and in the first entry it rules the sector out in spite
    // of its run.
    put32(run32BadFirst, 0, 0xF0000000);
    struct Case {
        const char* name;
        SectorBytes sector;
        bool fourByte;
        int32_t index;
        bool run;
    };
    const Case cases[] = {
        {"two successors", run16, false, 3, true},
        {"same bytes at another index", run16, false, 2, false},
        {"one successor", single16, false, 3, false},
        {"all zero", filled(0), false, 0, false},
        {"FAT32 successors", run32, true, 2, true},
        {"FAT32 first entry not a FAT value", run32BadFirst, true, 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fatSectorHasRun(c.sector, c.fourByte, c.index), c.run) << c.name;
    }
}

/// FAT16 with 8-sector FATs at sector 32: copy 1 at 32-39, copy 2 at 40-47.
struct TwoCopies : PartitionFixture {
    TwoCopies(FatCopy fatCopy) { layOut(8, 512, 0, fatCopy); }
    void put(int copy, int32_t index, const SectorBytes& bytes) {
        // copy is 0 or 1 here, for copy 1 and copy 2; index counts sectors within that copy.
        std::copy(bytes.begin(), bytes.end(), sectorBytes(32 + copy * 8 + index));
    }
};

TEST(ReadFatSector, ChoosesBetweenTheTwoCopies) {
    // Nearly all zeros makes these three plausible. One end mark at different entries makes plainA
    // and plainB differ without giving either a run, while withRun links cluster 3 to 4 and 4 to
    // 5.
    SectorBytes plainA = filled(0), plainB = filled(0), withRun = filled(0);
    put16(plainA, 7, 0xFFFF);
    put16(plainB, 9, 0xFFFF);
    put16(withRun, 3, 4);
    put16(withRun, 4, 5);
    enum Which { FIRST, SECOND, NONE };
    struct Case {
        const char* name;
        FatCopy fatCopy;
        SectorBytes copy1, copy2;
        bool fail1, fail2;
        Which expected;
    };
    // With a preference, a copy full of F6h loses first, then an implausible one, then one without
    // a run; the preference decides only when these tests favour neither. linked(3) has successors
    // but too few links to be plausible, and its rows show that a run does not help an implausible
    // copy. An unreadable copy leaves the choice to the other, and FAT1 and FAT2 do not look at
    // the other at all.
    const Case cases[] = {
        {"equal copies", FatCopy::preferSecond, noise(), noise(), false, false, FIRST},
        {"copy 1 all F6h", FatCopy::preferFirst, filled(0xF6), noise(), false, false, SECOND},
        {"copy 2 all F6h", FatCopy::preferSecond, noise(), filled(0xF6), false, false, FIRST},
        {"copy 2 not plausible", FatCopy::preferSecond, plainA, noise(), false, false, FIRST},
        {"copy 1 not plausible", FatCopy::preferFirst, noise(), plainB, false, false, SECOND},
        {"preference first, both not plausible", FatCopy::preferFirst, noise(), linked(3), false, false, FIRST},
        {"preference second, both not plausible", FatCopy::preferSecond, noise(), linked(3), false, false, SECOND},
        {"plausible without runs, preference second", FatCopy::preferSecond, plainA, plainB, false, false, SECOND},
        {"plausible without runs, preference first", FatCopy::preferFirst, plainA, plainB, false, false, FIRST},
        {"run in copy 1 beats preference second", FatCopy::preferSecond, withRun, plainB, false, false, FIRST},
        {"run in copy 2 beats preference first", FatCopy::preferFirst, plainA, withRun, false, false, SECOND},
        {"only copy 1 readable", FatCopy::preferSecond, plainA, plainB, false, true, FIRST},
        {"only copy 2 readable", FatCopy::preferFirst, plainA, plainB, true, false, SECOND},
        {"neither readable", FatCopy::preferSecond, plainA, plainB, true, true, NONE},
        {"FAT1 reads copy 1 alone", FatCopy::first, noise(), plainB, false, false, FIRST},
        {"FAT2 reads copy 2 alone", FatCopy::second, plainA, noise(), false, false, SECOND},
        {"FAT2 unreadable", FatCopy::second, plainA, noise(), false, true, NONE},
        {"no FAT", FatCopy::none, plainA, plainB, false, false, NONE},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each row, so no cached sector or listed failure carries over.
        TwoCopies f(c.fatCopy);
        f.put(0, 0, c.copy1);
        f.put(1, 0, c.copy2);
        // 32 and 40 are the first sectors of the two copies, the places of index 0.
        if (c.fail1) f.diskPath.failing.insert(32);
        if (c.fail2) f.diskPath.failing.insert(40);
        SectorBytes got{};
        const bool ok = readFatSector(f.ctx.partition, got, 32);
        EXPECT_EQ(ok, c.expected != NONE) << c.name;
        if (c.expected != NONE) {
            EXPECT_EQ(got, c.expected == FIRST ? c.copy1 : c.copy2) << c.name;
        }
    }
}

// After a FAT read, the sectors the FAT caches hold come as readFatSector
// gives them, copy choice and all, without a read; where a read would be
// needed, or the FAT comes from elsewhere, nothing comes.
TEST(ReadFatSector, IfHeldGivesWhatTheReadGivesWithoutARead) {
    SectorBytes withRun = filled(0), plain = filled(0);
    put16(withRun, 3, 4);
    put16(withRun, 4, 5);
    put16(plain, 9, 0xFFFF);
    // With a preference, the sector of both copies must be held, since the choice compares them;
    // with a fixed copy one is enough.
    for (FatCopy fatCopy : {FatCopy::first, FatCopy::second, FatCopy::preferFirst, FatCopy::preferSecond}) {
        TwoCopies f(fatCopy);
        for (int32_t k = 0; k < 8; ++k) {
            // Copy 1 has the run in odd sectors, copy 2 in even ones.
            f.put(0, k, k % 2 ? withRun : plain);
            f.put(1, k, k % 2 ? plain : withRun);
        }
        SectorBytes got{}, expected{};
        EXPECT_FALSE(readFatSectorIfHeld(f.ctx.partition, got, 33)) << "nothing held yet";
        // One read through the cache brings the whole block of 8, so the FAT sectors 33 to 39 are
        // held after asking for 32 alone.
        ASSERT_TRUE(readFatSector(f.ctx.partition, got, 32));
        const int reads = f.diskPath.reads;
        for (int32_t s = 33; s < 40; ++s) {
            ASSERT_TRUE(readFatSectorIfHeld(f.ctx.partition, got, s)) << int(fatCopy) << " sector " << s;
            // This full read gives the expected bytes and must itself be served from the cache, or
            // the read count below would change.
            ASSERT_TRUE(readFatSector(f.ctx.partition, expected, s));
            EXPECT_EQ(got, expected) << int(fatCopy) << " sector " << s;
        }
        EXPECT_EQ(f.diskPath.reads, reads) << int(fatCopy);
        EXPECT_FALSE(readFatSectorIfHeld(f.ctx.partition, got, 40)) << "past the blocks held";
        EXPECT_EQ(f.diskPath.reads, reads);
    }
    TwoCopies none(FatCopy::none);
    SectorBytes got{};
    // Without a FAT there is no copy to ask for.
    EXPECT_FALSE(readFatSectorIfHeld(none.ctx.partition, got, 33));
    TwoCopies xms(FatCopy::first);
    xms.ctx.layout.options.useXms = true;
    // Once loaded, the FAT comes from memory and not from the FAT caches, so the question about
    // held sectors is answered with no.
    loadFatIntoXms(xms.ctx.partition);
    ASSERT_TRUE(xms.ctx.fat.xmsLoaded);
    EXPECT_FALSE(readFatSectorIfHeld(xms.ctx.partition, got, 33)) << "extended memory costs no read to ask";
}

TEST(ReadFatSector, RunTestUsesTheSectorsIndexInTheFat) {
    TwoCopies f(FatCopy::preferSecond);
    SectorBytes plain = filled(0), runAt5 = filled(0);
    put16(plain, 9, 0xFFFF);
    // Sector 5 starts at cluster 5 * 256 = 1280, so entry 0 holding 1281 and entry 1 holding 1282
    // form a run.
    put16(runAt5, 0, 5 * 256 + 1);
    put16(runAt5, 1, 5 * 256 + 2);
    f.put(0, 5, runAt5);
    f.put(1, 5, plain);
    // At index 6 the first entry belongs to cluster 1536, so these bytes are no run. Both copies
    // are then merely plausible and the preference takes copy 2.
    f.put(0, 6, runAt5);
    f.put(1, 6, plain);
    SectorBytes got{};
    EXPECT_TRUE(readFatSector(f.ctx.partition, got, 32 + 5));
    EXPECT_EQ(got, runAt5);
    EXPECT_TRUE(readFatSector(f.ctx.partition, got, 32 + 6));
    EXPECT_EQ(got, plain);
}

// ------------------------------------------------------ partition reads

TEST(PartitionSectorReads, FailedReadsAreListedAndNotRepeated) {
    PartitionFixture f;
    f.stamp(0, 400);
    f.diskPath.failing = {203};
    SectorBytes got{};

    // The block 200-207 fails; the cache falls back to single reads.
    EXPECT_TRUE(test::readThroughB(f.ctx.partition, got, 200));
    EXPECT_EQ(PartitionFixture::stampOf(got.data()), 200u);
    // The failure of the whole block is not listed: it says nothing yet about which of its sectors
    // is bad.
    EXPECT_TRUE(f.ctx.badSectors.empty());
    EXPECT_FALSE(test::readThroughB(f.ctx.partition, got, 203));
    EXPECT_EQ(f.ctx.badSectors, BadSectorList{203});

    // From here on 203 is refused from the list, both through the cache and directly, without
    // touching the disk or being listed a second time.
    const int reads = f.diskPath.reads;
    EXPECT_FALSE(test::readThroughB(f.ctx.partition, got, 203));
    EXPECT_FALSE(test::readDirect(f.ctx.partition, got, 203));
    EXPECT_EQ(f.diskPath.reads, reads);
    EXPECT_EQ(f.ctx.badSectors, BadSectorList{203});

    // A sector past the end fails like a damaged one and joins the list behind 203.
    EXPECT_FALSE(test::readDirect(f.ctx.partition, got, 203 + 1000 * 64));  // beyond the disk
    EXPECT_EQ(f.ctx.badSectors, (BadSectorList{203, 203 + 1000 * 64}));
}

// Near means less than 16 above the listed sector, or anywhere below it. There reads go sector by
// sector past the cache, so that a damaged area is not met with a whole block.
TEST(PartitionSectorReads, NearAListedSectorEachSectorIsReadAlone) {
    struct Case {
        const char* name;
        int32_t sector;
        bool readAhead;
    };
    const Case cases[] = {
        {"10 sectors after", 110, false},
        {"15 sectors after", 115, false},
        {"16 sectors after", 116, true},
        {"below the listed sector", 50, false},
    };
    for (const auto& c : cases) {
        PartitionFixture f;
        f.stamp(0, 400);
        f.ctx.badSectors = {100};
        SectorBytes got{};
        // The second read is a cache hit only if the first went through the cache.
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(test::readThroughA(f.ctx.partition, got, c.sector + k)) << c.name;
            EXPECT_EQ(PartitionFixture::stampOf(got.data()), uint32_t(c.sector + k)) << c.name;
        }
        // At 116 the first read brings 117 along, so one read serves both. At 115 the first sector
        // goes alone and only 116 is far enough from 100 to go through the cache, which still
        // makes two reads.
        EXPECT_EQ(f.diskPath.reads, c.readAhead ? 1 : 2) << c.name;
    }
}

TEST(PartitionSectorReads, BadListScanStopsAtTheFirstNearEntry) {
    PartitionFixture f;
    f.stamp(0, 400);
    // 150 comes first and is near 120, so 120 is read, though listed.
    f.ctx.badSectors = {150, 120};
    SectorBytes got{};
    // A search for 120 itself would refuse this read; the walk stops at 150 and only makes it a
    // single read.
    EXPECT_TRUE(test::readThroughC(f.ctx.partition, got, 120));
    EXPECT_EQ(PartitionFixture::stampOf(got.data()), 120u);
}

// Sectors from adjustFromSector to adjustToSector, both ends included, are read adjustAmount
// further on: 150 + 40 = 190 and 199 - 40 = 159. Sectors outside are read where they are.
TEST(PartitionSectorReads, RangeShiftMovesReads) {
    struct Case {
        const char* name;
        int32_t amount, sector;
        bool ok;
        uint32_t readFrom;
    };
    const Case cases[] = {
        {"inside the range", 40, 150, true, 190},
        {"first sector of the range", 40, 100, true, 140},
        {"last sector of the range", -40, 199, true, 159},
        {"below the range", 40, 99, true, 99},
        {"above the range", 40, 200, true, 200},
        {"amount 0 fails", 0, 150, false, 0},
    };
    for (const auto& c : cases) {
        PartitionFixture f;
        f.stamp(0, 400);
        f.ctx.layout.options.adjustOn = true;
        f.ctx.layout.computed.adjustFromSector = 100;
        f.ctx.layout.computed.adjustToSector = 199;
        f.ctx.layout.computed.adjustAmount = c.amount;
        // The shift must hold for each way of reading, cached or not, so each row goes through the
        // whole list of read functions.
        for (test::PartitionRead read : test::PARTITION_READS) {
            SectorBytes got{};
            EXPECT_EQ(read(f.ctx.partition, got, c.sector), c.ok) << c.name;
            if (c.ok) {
                EXPECT_EQ(PartitionFixture::stampOf(got.data()), c.readFrom) << c.name;
            }
        }
        // A read refused for amount 0 says nothing about the disk, so it must not mark a sector as
        // bad.
        EXPECT_TRUE(f.ctx.badSectors.empty()) << c.name;
        if (!c.ok) {
            EXPECT_EQ(f.diskPath.reads, 0) << c.name;
        }
    }
}

// The list names places on the disk after the shift: 150 is read at 190, so 190 is what failed.
TEST(PartitionSectorReads, ShiftedFailureListsTheShiftedSector) {
    PartitionFixture f;
    f.ctx.layout.options.adjustOn = true;
    f.ctx.layout.computed.adjustFromSector = 100;
    f.ctx.layout.computed.adjustToSector = 199;
    f.ctx.layout.computed.adjustAmount = 40;
    f.diskPath.failing = {190};
    SectorBytes got{};
    EXPECT_FALSE(test::readDirect(f.ctx.partition, got, 150));
    EXPECT_EQ(f.ctx.badSectors, BadSectorList{190});
}

// ----------------------------------------------------------- image file

std::vector<uint8_t> imageOf(int32_t sectors, uint8_t firstByte) {
    std::vector<uint8_t> bytes(size_t(sectors) * 512, 0);
    // The first byte of each sector labels it, so a test can tell which sector of the file was
    // served.
    for (int32_t s = 0; s < sectors; ++s) bytes[size_t(s) * 512] = uint8_t(firstByte + s);
    return bytes;
}

TEST(OpenFatFile, ChecksNameAndSize) {
    struct Case {
        const char* name;
        const char* fileName;
        int32_t sectors;
        FatCopy fatCopy;
        const char* message;
        FatCopy fatCopyRead;  // what the reads take after the open
    };
    const char* notFound = "File 'fat' not found.";
    const char* wrongSize = "The file 'fat' does not have the correct size.";
    // With fatSizeArg 8 the file must have 16 sectors for two copies or 8 for one; 9 is neither. A
    // file of one copy makes the reads take copy 1 whatever the preference. An explicit FAT2 is
    // refused, as that copy is not in the file, and the choice of no FAT stays.
    const Case cases[] = {
        {"no file", nullptr, 0, FatCopy::preferSecond, notFound, FatCopy::preferSecond},
        {"a file of another name", "fat.bin", 16, FatCopy::preferSecond, notFound, FatCopy::preferSecond},
        {"two copies", "fat", 16, FatCopy::preferSecond, "", FatCopy::preferSecond},
        {"name found in upper case", "FAT", 16, FatCopy::second, "", FatCopy::second},
        {"one copy, no option", "fat", 8, FatCopy::preferSecond, "", FatCopy::first},
        {"one copy, DEFAULT1", "fat", 8, FatCopy::preferFirst, "", FatCopy::first},
        {"one copy, FAT1", "fat", 8, FatCopy::first, "", FatCopy::first},
        {"one copy, no FAT", "fat", 8, FatCopy::none, "", FatCopy::none},
        {"one copy, FAT2", "fat", 8, FatCopy::second, wrongSize, FatCopy::second},
        {"wrong size", "fat", 9, FatCopy::preferSecond, wrongSize, FatCopy::preferSecond},
    };
    for (const auto& c : cases) {
        PartitionFixture f;
        if (c.fileName) f.files.files[c.fileName] = imageOf(c.sectors, 0);
        f.ctx.layout.options.fatFile = true;
        f.ctx.layout.args.fatSizeArg = 8;
        f.ctx.layout.options.fatCopy = c.fatCopy;
        // An empty message means success, and only then is the image file set.
        const std::string message = openFatFile(f.ctx.host.files, f.ctx.layout.args, f.ctx.layout.options, f.ctx.fat);
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(f.ctx.layout.options.fatCopy, c.fatCopy) << c.name << ": the choice asked for stays";
        // The copy actually read is worked out from the options and the open file together, so the
        // options need not be changed.
        EXPECT_EQ(fatCopyRead(f.ctx.layout.options, f.ctx.fat), c.fatCopyRead) << c.name;
        EXPECT_TRUE(f.ctx.layout.options.fatFile) << c.name << ": the option stays, the open file is the image";
        EXPECT_EQ(f.ctx.fat.imageFile != nullptr, message.empty()) << c.name;
    }
}

TEST(OpenFatFile, NothingHappensWithoutTheOption) {
    PartitionFixture f;
    f.files.files["fat"] = imageOf(3, 0);  // a wrong size that would be refused
    f.ctx.layout.args.fatSizeArg = 8;
    EXPECT_EQ(openFatFile(f.ctx.host.files, f.ctx.layout.args, f.ctx.layout.options, f.ctx.fat), "");
    EXPECT_EQ(f.ctx.layout.options.fatFile, 0);
    EXPECT_EQ(f.ctx.fat.imageFile, nullptr);
}

TEST(ReadFatSector, ImageFileServesTheChosenCopy) {
    struct Case {
        const char* name;
        FatCopy fatCopy;
        int32_t fileSectors;
        uint8_t expectedFirstByte;  // copy 1 sector k starts with 10 + k, copy 2 with 100 + k
    };
    const Case cases[] = {
        {"FAT1", FatCopy::first, 16, 10 + 2},
        {"FAT2", FatCopy::second, 16, 100 + 2},
        {"one copy without an option", FatCopy::preferSecond, 8, 10 + 2},
        {"two implausible copies, preference second", FatCopy::preferSecond, 16, 100 + 2},
        {"two implausible copies, preference first", FatCopy::preferFirst, 16, 10 + 2},
    };
    for (const auto& c : cases) {
        PartitionFixture f;
        f.layOut(8, 512, 0, c.fatCopy);
        std::vector<uint8_t> bytes = imageOf(8, 10);
        if (c.fileSectors == 16) {
            std::vector<uint8_t> second = imageOf(8, 100);
            bytes.insert(bytes.end(), second.begin(), second.end());
        }
        // Noise in every sector: neither copy looks like a FAT.
        for (size_t k = 0; k < bytes.size(); ++k) {
            // The first two bytes keep the label of the sector; the rest must not pass for FAT
            // entries, so that the preference alone decides between two copies.
            if (k % 512 >= 2) bytes[k] = uint8_t(k * 13 + 5);
        }
        f.files.files["fat"] = bytes;
        f.ctx.layout.options.fatFile = true;
        ASSERT_EQ(openFatFile(f.ctx.host.files, f.ctx.layout.args, f.ctx.layout.options, f.ctx.fat), "") << c.name;
        // These are the places of this FAT sector in both copies on disk. A fallback to the disk
        // would fail and also show in the read count.
        f.diskPath.failing = {32 + 2, 40 + 2};  // the disk is not read
        SectorBytes got{};
        // Partition sector 34 is sector 2 of the FAT, so it comes from sector 2 of the file for
        // copy 1 and from sector 8 + 2 for copy 2.
        EXPECT_TRUE(readFatSector(f.ctx.partition, got, 32 + 2)) << c.name;
        EXPECT_EQ(got[0], c.expectedFirstByte) << c.name;
        EXPECT_EQ(f.diskPath.reads, 0) << c.name;
    }
}

/// An image file whose every read fails, as on an I/O error.
class FailingInput : public InputFile {
public:
    int64_t read(std::span<uint8_t>) override { return -1; }
    bool readAt(int64_t, std::span<uint8_t>) override { return false; }
    // The size of one copy of 8 sectors, so the size itself gives no reason for a read to fail.
    int64_t size() const override { return 8 * 512; }
};

TEST(ReadFatSector, AFailedImageOrBlockReadIsAFailedSectorRead) {
    struct Case {
        const char* name;
        bool xms;
        bool failingFile;
        int32_t sector;
    };
    const Case cases[] = {
        {"image file read error", false, true, 32 + 2},
        {"sector beyond the image file", false, false, 32 + 9},
        {"sector before the image file", false, false, 31},
        {"sector beyond the extended-memory block", true, false, 32 + 9},
        {"sector before the extended-memory block", true, false, 31},
    };
    for (const auto& c : cases) {
        PartitionFixture f;
        f.layOut(8, 512, 0, FatCopy::first);
        if (c.xms) {
            // The block is made by hand to hold exactly 8 sectors. loadFatIntoXms would take 8 / 2
            // + 1 = 5 KB, ten sectors, and sector 32 + 9 would then lie inside it.
            ASSERT_TRUE(f.ctx.fat.xms.allocate(8 * 512));
            ASSERT_TRUE(f.ctx.fat.xms.moveIn(0, std::vector<uint8_t>(8 * 512, 0x11)));
            f.ctx.fat.xmsLoaded = true;
        } else {
            f.files.files["fat"] = imageOf(8, 10);
            f.ctx.layout.options.fatFile = true;
            ASSERT_EQ(openFatFile(f.ctx.host.files, f.ctx.layout.args, f.ctx.layout.options, f.ctx.fat), "") << c.name;
            // Put in place only after the open, which has accepted the good file by then.
            if (c.failingFile) f.ctx.fat.imageFile = std::make_unique<FailingInput>();
        }
        SectorBytes got = filled(0xAB);  // what an earlier sector left
        // No source may report success for a sector it does not have, or the caller would take the
        // old bytes in its buffer for FAT entries.
        EXPECT_FALSE(readFatSector(f.ctx.partition, got, c.sector)) << c.name;
        if (c.sector < 32) continue;  // no cluster's entry lies before the FAT
        // Emptied so that the chain lookup has to fetch the sector itself.
        f.ctx.fatCache = FatSectorCache{};
        // Entry 5 of this FAT sector: for sector 32 + 9 that is cluster 9 * 256 + 5 = 2309. The
        // failed read must come back as its own code and not as a next cluster.
        EXPECT_EQ(nextCluster(f.ctx.engine, (c.sector - 32) * 256 + 5), FAT_SECTOR_UNREADABLE) << c.name;
    }
}

// ------------------------------------------------------- extended memory

TEST(ExtendedMemory, HoldsTheFatAsLoaded) {
    PartitionFixture f;
    f.layOut(5, 512, 0, FatCopy::first);
    f.stamp(32, 5);
    // Sector 2 of the FAT cannot be read while loading, which must not stop the load.
    f.diskPath.failing = {34};
    f.ctx.layout.options.useXms = true;
    loadFatIntoXms(f.ctx.partition);
    EXPECT_EQ(f.ctx.fat.xmsLoaded, true);
    EXPECT_EQ(f.ctx.fat.xms.allocated(), true);
    EXPECT_EQ(f.ctx.fat.xms.size(), 4 * 1024);  // 5 / 2 + 1 = 3.5 KB, rounded to even

    // From now on the disk is not asked; the failed sector reads as zeros.
    f.diskPath.image.assign(f.diskPath.image.size(), 0xEE);
    const int reads = f.diskPath.reads;
    SectorBytes got{};
    for (int32_t k : {0, 1, 3, 4}) {
        EXPECT_TRUE(readFatSector(f.ctx.partition, got, 32 + k));
        EXPECT_EQ(PartitionFixture::stampOf(got.data()), uint32_t(32 + k));
    }
    // The block keeps no note of the failed sector, so the read succeeds and its entries look like
    // free clusters.
    EXPECT_TRUE(readFatSector(f.ctx.partition, got, 34));
    EXPECT_EQ(got, filled(0));
    EXPECT_EQ(f.diskPath.reads, reads);

    // Gives up the block and the memory behind it, not just the loaded state.
    releaseXms(f.ctx.fat);
    EXPECT_EQ(f.ctx.fat.xms.allocated(), false);
    EXPECT_EQ(f.ctx.fat.xms.bytesHeld(), 0);
}

TEST(ExtendedMemory, AFatSizeFarPastTheDiskCostsWhatTheDiskHolds) {
    // A disk of 4096 sectors and a typed FAT of 1 GiB, the most the driver
    // gives: the sectors past the disk fail and read as zeros, the empty ones
    // on it read as zeros too, and only the FAT sectors with entries take memory.
    PartitionFixture f;
    constexpr int32_t FAT_SECTORS = 2 * 1024 * 1024;
    f.layOut(FAT_SECTORS, 0, 0, FatCopy::first);
    f.stamp(32, 200);  // pieces 0 and 1 of 128 sectors each
    f.stamp(32 + 1000, 1);  // piece 7
    f.ctx.layout.options.useXms = true;
    loadFatIntoXms(f.ctx.partition);
    ASSERT_TRUE(f.ctx.fat.xmsLoaded);
    // The size is that of the whole block as asked for, rounding included, however little of it
    // takes up memory.
    EXPECT_EQ(f.ctx.fat.xms.size(), (int64_t(FAT_SECTORS) / 2 + 1) * 1024);
    EXPECT_EQ(f.ctx.fat.xms.bytesHeld(), 3 * ExtendedMemoryBlock::PIECE_BYTES);

    SectorBytes got{};
    for (int32_t k : {0, 199, 1000}) {
        EXPECT_TRUE(readFatSector(f.ctx.partition, got, 32 + k));
        EXPECT_EQ(PartitionFixture::stampOf(got.data()), uint32_t(32 + k)) << k;
    }
    // 200 lies in piece 1, which is held, but behind the stamped sectors; 4000 is on the disk in a
    // piece that is not held; the last one is far past the end of the disk.
    for (int32_t k : {200, 4000, FAT_SECTORS - 1}) {
        // Filled first, so the zeros below must have been written by the read.
        got.fill(0xAB);
        EXPECT_TRUE(readFatSector(f.ctx.partition, got, 32 + k)) << "a read from extended memory never fails";
        EXPECT_EQ(got, filled(0)) << k;
    }
    // The extra kilobyte in the block size makes room for two more sectors, so FAT_SECTORS + 2 is
    // the first index outside it.
    EXPECT_FALSE(readFatSector(f.ctx.partition, got, 32 + FAT_SECTORS + 2)) << "past the block";
}

TEST(ExtendedMemory, BlockSizeRoundsHalvesToEven) {
    struct Case {
        int32_t fatSectors;
        int64_t kilobytes;
    };
    // The size is fatSectors / 2 + 1 kilobytes. 3 sectors give 2.5, which rounds down to 2, while
    // 5 give 3.5, which rounds up to 4; even counts need no rounding.
    for (const Case c : {Case{3, 2}, Case{4, 3}, Case{5, 4}, Case{130000, 65001}}) {
        PartitionFixture f(1);
        f.ctx.layout.computed.fatSizeSectors = c.fatSectors;
        // No FAT is chosen, so only the size of the block matters here.
        f.ctx.layout.options.fatCopy = FatCopy::none;
        loadFatIntoXms(f.ctx.partition);
        EXPECT_EQ(f.ctx.fat.xms.size(), c.kilobytes * 1024) << c.fatSectors;
    }
}

TEST(ExtendedMemory, FatAboveOneGibibyteFallsBackToTheDisk) {
    PartitionFixture f(1);
    // One sector more than the largest FAT that is still loaded.
    f.ctx.layout.computed.fatSizeSectors = 2 * 1024 * 1024 + 1;
    loadFatIntoXms(f.ctx.partition);
    // The load gives up without a message and leaves nothing behind; with xmsLoaded unset, FAT
    // reads go on using the disk.
    EXPECT_EQ(f.ctx.fat.xmsLoaded, false);
    EXPECT_EQ(f.ctx.fat.xms.allocated(), false);
    EXPECT_EQ(f.ctx.fat.xms.bytesHeld(), 0);
}

}  // namespace
}  // namespace salvor
