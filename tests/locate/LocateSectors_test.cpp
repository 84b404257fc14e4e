/*
 * Feeds single 512-byte sectors to the functions that recognise a FAT start, hash it and read a
 * directory head. fatSector() builds a sector from table entries, filled() from a repeated byte
 * pattern and withSlots() from directory slots. What fatSector() and withSlots() are not given
 * stays zero, which reads as free clusters or as the end of the directory. No disk is involved:
 * the answer depends on the bytes and, for the widths, on the highest cluster allowed.
 */
#include "locate/LocateSectors.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "support/RawImageBuilder.h"
#include "support/Slots.h"

namespace salvor {
namespace {

using Sector = std::array<uint8_t, 512>;

// Writes the entries low byte first: {0xFFF8, 0xFFFF} with width 2 becomes F8 FF FF FF. Nothing
// checks the room, so at most 256 entries of 2 bytes or 128 of 4 may be passed.
Sector fatSector(int width, std::initializer_list<uint32_t> entries) {
    Sector s{};
    size_t at = 0;
    for (uint32_t e : entries) {
        for (int k = 0; k < width; ++k) s[at + size_t(k)] = uint8_t(e >> (8 * k));
        at += size_t(width);
    }
    return s;
}

// The pattern must not be empty, as its size is the divisor.
Sector filled(std::initializer_list<uint8_t> pattern) {
    Sector s{};
    for (size_t i = 0; i < s.size(); ++i) s[i] = *(pattern.begin() + i % pattern.size());
    return s;
}

// Passed as the highest cluster number; the rows with 20001 go just past it.
constexpr int64_t SMALL_DISK = 20000;

// Entry 0 must hold a media byte with the bits above it set, and entry 1 the full end mark, except
// that its two top status bits may be clear. From entry 2 on a value may be free, a cluster from 2
// to the highest, the bad mark or an end mark.
TEST(FatStartWidths, MediaByteEndMarkAndPlausibleEntries) {
    struct Case {
        const char* name;
        Sector sector;
        int64_t highestCluster;
        // A bit for each width that fits, 0 for no FAT start. Both can be set: FFF8 FFFF FFFF FFFF
        // is also FFFFFFF8 FFFFFFFF in 4-byte entries.
        uint8_t widths;
    };
    // The repeated patterns show how entry 1 parts the widths. F8 FF FF FF gives the end mark FFFF
    // in 2-byte entries, but FFFFFFF8 in 4-byte ones, which is not the full mark. F8 FF FF 0F FF
    // FF FF 0F gives 0FFF in 2-byte entries, no end mark, and the full mark in 4-byte ones.
    const Case cases[] = {
        {"fresh FAT16", fatSector(2, {0xFFF8, 0xFFFF}), SMALL_DISK, FAT_START_16},
        {"FAT16 not shut down cleanly", fatSector(2, {0xFFF8, 0x7FFF}), SMALL_DISK, FAT_START_16},
        {"FAT16 with a hard error noted", fatSector(2, {0xFFF8, 0xBFFF}), SMALL_DISK, FAT_START_16},
        {"FAT16 media F0h", fatSector(2, {0xFFF0, 0xFFFF, 3, 0xFFFF}), SMALL_DISK, FAT_START_16},
        {"FAT16 chains, a bad cluster, free space", fatSector(2, {0xFFF8, 0xFFFF, 3, 4, 0xFFFF, 0xFFF7, 0, 0}),
         SMALL_DISK, FAT_START_16},
        {"mkfs FAT32: root cluster ends its chain", fatSector(4, {0x0FFFFFF8, 0x0FFFFFFF, 0x0FFFFFF8}), SMALL_DISK,
         FAT_START_32},
        {"FAT32 not shut down cleanly", fatSector(4, {0x0FFFFFF8, 0x07FFFFFF, 0x0FFFFFFF}), SMALL_DISK, FAT_START_32},
        {"FAT32 reserved top bits are not looked at", fatSector(4, {0xFFFFFFF8, 0xFFFFFFFF, 0xF0000003, 0x0FFFFFFF}),
         SMALL_DISK, FAT_START_32},
        {"FAT16 whose entries 2 and 3 end chains reads as both", fatSector(2, {0xFFF8, 0xFFFF, 0xFFFF, 0xFFFF}),
         SMALL_DISK, FAT_START_16 | FAT_START_32},
        {"media F1h is none", fatSector(2, {0xFFF1, 0xFFFF}), SMALL_DISK, 0},
        {"FAT16 entry 1 not an end mark", fatSector(2, {0xFFF8, 0xFFF0}), SMALL_DISK, 0},
        {"FAT16 with both bits cleared", fatSector(2, {0xFFF8, 0x3FFF}), SMALL_DISK, FAT_START_16},
        {"FAT16 entry 1 a cluster", fatSector(2, {0xFFF8, 0x0005}), SMALL_DISK, 0},
        {"FAT16 entry 1 as a cluster", fatSector(2, {0xFFF8, 0xFFFF, 1}), SMALL_DISK, 0},
        {"FAT16 cluster past the disk", fatSector(2, {0xFFF8, 0xFFFF, 20001}), SMALL_DISK, 0},
        {"FAT16 reserved value", fatSector(2, {0xFFF8, 0xFFFF, 0xFFF0}), SMALL_DISK, 0},
        {"FAT32 cluster past the disk", fatSector(4, {0x0FFFFFF8, 0x0FFFFFFF, 20001}), SMALL_DISK, 0},
        {"FAT32 end mark of entry 1 must be the full one", fatSector(4, {0x0FFFFFF8, 0x0FFFFFF8}), SMALL_DISK, 0},
        {"zeros", Sector{}, SMALL_DISK, 0},
        {"F8 FF FF FF over and over reads as FAT16", filled({0xF8, 0xFF, 0xFF, 0xFF}), SMALL_DISK, FAT_START_16},
        {"F8 FF FF 0F FF FF FF 0F over and over reads as FAT32",
         filled({0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F}), SMALL_DISK, FAT_START_32},
        {"text", filled({'F', 'A', 'T', ' '}), SMALL_DISK, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fatStartWidths(ConstSectorBuffer(c.sector), c.highestCluster), c.widths) << c.name;
    }
}

// The hash is what pairs two copies of a FAT, so the status bits of entry 1 must not enter it:
// copies that differ only there still belong together. Any other difference tried here must change
// it.
TEST(FatStartHash, TwoCopiesAgreeWhateverTheirCleanBits) {
    Sector fat16 = fatSector(2, {0xFFF8, 0xFFFF, 3, 0xFFFF});
    // 3FFF has both status bits clear, the furthest a FAT16 entry 1 can be from FFFF and still be
    // accepted.
    Sector fat16Dirty = fatSector(2, {0xFFF8, 0x3FFF, 3, 0xFFFF});
    Sector fat16Other = fatSector(2, {0xFFF8, 0xFFFF, 4, 0xFFFF});
    EXPECT_EQ(fatStartHash(ConstSectorBuffer(fat16)), fatStartHash(ConstSectorBuffer(fat16Dirty)));
    EXPECT_NE(fatStartHash(ConstSectorBuffer(fat16)), fatStartHash(ConstSectorBuffer(fat16Other)));

    Sector fat32 = fatSector(4, {0x0FFFFFF8, 0x0FFFFFFF, 0x0FFFFFF8});
    Sector fat32Dirty = fatSector(4, {0x0FFFFFF8, 0x03FFFFFF, 0x0FFFFFF8});
    Sector fat32Later = fatSector(4, {0x0FFFFFF8, 0x0FFFFFFF, 0x0FFFFFF8});
    // The last byte of the sector counts too: a hash of the first entries alone would miss this
    // difference.
    fat32Later[511] = 1;
    EXPECT_EQ(fatStartHash(ConstSectorBuffer(fat32)), fatStartHash(ConstSectorBuffer(fat32Dirty)));
    EXPECT_NE(fatStartHash(ConstSectorBuffer(fat32)), fatStartHash(ConstSectorBuffer(fat32Later)));
}

// Years since 1980 take the top 7 bits, the month 4 and the day 5, so a later date is a larger
// number. 4 March 2021 is 41 << 9 | 3 << 5 | 4 = 0x5264.
constexpr uint16_t dosDate(int year, int month, int day) { return uint16_t((year - 1980) << 9 | month << 5 | day); }

// Slots are 32 bytes, so a sector holds 16; passing more would write past its end.
Sector withSlots(std::initializer_list<test::Slot> slots) {
    Sector s{};
    size_t at = 0;
    for (const test::Slot& slot : slots) {
        std::copy(slot.begin(), slot.end(), s.begin() + ptrdiff_t(at));
        at += 32;
    }
    return s;
}

TEST(ReadDirectoryHead, DotAndDotDotWithTheirClusterAndTheNewestDate) {
    using test::shortSlot;
    const uint16_t old = dosDate(1998, 11, 24), newer = dosDate(2021, 3, 4), newest = dosDate(2022, 1, 2);
    // The first cluster 0x12345 needs more than 16 bits and so reaches the high word of the slot.
    // The last slot would have the latest date, but 0x1E0 sets the four month bits and makes the
    // month 15.
    Sector head = withSlots({shortSlot(".          ", 0x10, 0x12345, 0, 0, old), shortSlot("..         ", 0x10, 7, 0, 0, old),
                             shortSlot("FILE    TXT", 0x20, 9, 10, 0, newer),
                             test::deletedSlot(shortSlot("GONE    TXT", 0x20, 9, 10, 0, newest)),
                             shortSlot("BADDATE TXT", 0x20, 9, 10, 0, uint16_t(dosDate(2030, 1, 1) | 0x1E0))});
    std::optional<DirectoryHead> found = readDirectoryHead(ConstSectorBuffer(head));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dotCluster, 0x12345) << "the high word counts, as in the cluster scan";
    EXPECT_EQ(found->newestDate, newer) << "deleted slots and dates with month 15 do not count";

    // The zero slot in third place ends the directory, so the newer date behind it must not be
    // taken.
    Sector endsEarly = withSlots({shortSlot(".          ", 0x10, 5, 0, 0, old), shortSlot("..         ", 0x10, 0, 0, 0, old),
                                  test::Slot{}, shortSlot("AFTER   TXT", 0x20, 9, 10, 0, newest)});
    EXPECT_EQ(readDirectoryHead(ConstSectorBuffer(endsEarly))->newestDate, old) << "slots after the end are no entries";

    // A head needs both entries in their order: "." alone, the two swapped and an empty sector are
    // each refused.
    EXPECT_FALSE(readDirectoryHead(ConstSectorBuffer(withSlots({shortSlot(".          ", 0x10, 5)}))));
    EXPECT_FALSE(readDirectoryHead(ConstSectorBuffer(withSlots({shortSlot("..         ", 0x10, 5), shortSlot(".          ", 0x10, 0)}))));
    EXPECT_FALSE(readDirectoryHead(ConstSectorBuffer(Sector{})));
}

}  // namespace
}  // namespace salvor
