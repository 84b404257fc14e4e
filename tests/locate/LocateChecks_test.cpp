#include "locate/LocateChecks.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "locate/LocateSectors.h"
#include "support/LocateDisk.h"
#include "support/RawImageBuilder.h"

namespace salvor {
namespace {

using test::LocateDisk;
using test::RawImageBuilder;
using test::shortSlot;

LayoutCandidate layoutOf(const RawImageBuilder& image) {
    LayoutCandidate c;
    c.fatStart = image.fatStart();
    c.fatSectors = image.fatSectors();
    c.sectorsPerCluster = image.shape().sectorsPerCluster;
    c.dataStart = image.firstSectorOf(2);
    c.rootEntries = image.shape().rootEntries;
    c.clusterCount = image.shape().clusters;
    return c;
}

RawImageBuilder fat32(int32_t rootCluster = 2) {
    RawImageBuilder image({true, 1, 40000, 0, rootCluster});
    image.chainRun(10, 300);
    return image;
}

TEST(CompareFatCopies, EqualDifferingAndUnreadableSectors) {
    {
        RawImageBuilder image = fat32();
        LayoutCandidate c = layoutOf(image);
        LocateDisk disk(image.bytes());
        compareFatCopies(disk.reader, disk.disk, c);
        EXPECT_EQ(c.equalFatSectors, image.fatSectors()) << "copies as mkfs leaves them";
        EXPECT_EQ(c.differingFatSectors, 0);
    }
    {
        RawImageBuilder image = fat32();
        image.setFatCopy(0, 1, 0x07FFFFFF);  // the first copy says: not shut down cleanly
        image.setFatCopy(1, 300, 5);         // FAT sector 2
        image.setFatCopy(0, 128 * 200, 7);   // FAT sector 200
        LayoutCandidate c = layoutOf(image);
        LocateDisk disk(image.bytes());
        disk.path.failing = {image.fatStart() + image.fatSectors() + 5, image.fatStart() + 6};
        compareFatCopies(disk.reader, disk.disk, c);
        EXPECT_EQ(c.differingFatSectors, 2) << "the clean bits of entry 1 do not count";
        EXPECT_EQ(c.equalFatSectors, image.fatSectors() - 2 - 2) << "an unreadable sector counts as neither";
    }
}

TEST(FindRootCluster, ClusterTwoWhenItHoldsTheRoot) {
    RawImageBuilder image = fat32();
    image.putSlot(2, 0, shortSlot("FILE    TXT", 0x20, 10, 1000));
    image.putSlot(2, 1, shortSlot("DIR        ", 0x10, 400));
    LocateDisk disk(image.bytes());
    EXPECT_EQ(findRootCluster(disk.reader, disk.disk, layoutOf(image)), 2);
}

TEST(FindRootCluster, ElsewhereTheLowestChainStartWithRootSlots) {
    RawImageBuilder image = fat32(7);
    // Cluster 2 holds file data; cluster 5 holds slots but continues the
    // chain of cluster 4, so it is a later cluster of some directory.
    image.fillCluster(2, 0xA5);
    image.chain({4, 5});
    image.putSlot(5, 0, shortSlot("LATER   TXT", 0x20, 10, 1000));
    image.putSlot(7, 0, shortSlot("FILE    TXT", 0x20, 10, 1000));
    image.putSlot(9, 0, shortSlot("OTHER   TXT", 0x20, 10, 1000));
    image.chain({9});
    LocateDisk disk(image.bytes());
    EXPECT_EQ(findRootCluster(disk.reader, disk.disk, layoutOf(image)), 7);
}

TEST(FindRootCluster, TwoWhenNothingElseHoldsRootSlots) {
    RawImageBuilder image = fat32(7);
    LocateDisk disk(image.bytes());
    EXPECT_EQ(findRootCluster(disk.reader, disk.disk, layoutOf(image)), 2);
}

TEST(LoneFatSectors, AFatWhoseSectorsInUseRunToTheDisksEndHasNoSize) {
    // A FAT16 start a few sectors before the disk ends, every sector after it
    // in use up to the end: no room for a copy or a root, and nothing read
    // past the sectors there are.
    constexpr int64_t DISK_SECTORS = 2 * 16 * 63;  // two of LocateDisk's cylinders
    constexpr int32_t FAT_START = DISK_SECTORS - 10;
    std::vector<uint8_t> image(size_t(DISK_SECTORS) * 512, 0xAB);
    const std::array<uint8_t, 4> mediaAndEndMark{0xF8, 0xFF, 0xFF, 0xFF};
    std::copy(mediaAndEndMark.begin(), mediaAndEndMark.end(), image.begin() + ptrdiff_t(FAT_START) * 512);
    LocateDisk disk(std::move(image));
    ASSERT_EQ(disk.disk.totalSectors, DISK_SECTORS);
    EXPECT_EQ(loneFatSectors(disk.reader, disk.disk, FAT_START, FAT_START_16, DISK_SECTORS), 0);
}

TEST(HoldsRootSlots, SlotsInUseWithoutDotEntries) {
    using Sector = std::array<uint8_t, 512>;
    auto sectorWith = [](std::initializer_list<test::Slot> slots) {
        Sector s{};
        size_t at = 0;
        for (const test::Slot& slot : slots) {
            std::copy(slot.begin(), slot.end(), s.begin() + ptrdiff_t(at));
            at += 32;
        }
        return s;
    };
    Sector random{};
    std::mt19937 generator(5);
    for (uint8_t& b : random) b = uint8_t(generator());
    struct Case {
        const char* name;
        Sector sector;
        bool holds;
    };
    const Case cases[] = {
        {"a file and a directory", sectorWith({shortSlot("FILE    TXT", 0x20, 10, 100), shortSlot("DIR        ", 0x10, 20)}), true},
        {"a volume label first", sectorWith({shortSlot("LABEL      ", 0x08), shortSlot("FILE    TXT", 0x20, 10, 100)}), true},
        {"a subdirectory's head", sectorWith({test::dotSlot(20), test::dotDotSlot(0)}), false},
        {"zeros", Sector{}, false},
        {"random bytes", random, false},
    };
    for (const Case& c : cases) EXPECT_EQ(holdsRootSlots(ConstSectorBuffer(c.sector), 1000), c.holds) << c.name;
}

}  // namespace
}  // namespace salvor
