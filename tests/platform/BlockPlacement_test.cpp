/*
 * Checks whether the storage under a current directory shares sectors with an extent of an
 * examined disk. A fake /sys/block tree describes disks, partitions, loop devices and a
 * device-mapper device, and placementsOf follows a device down through it to a list of byte ranges
 * on the objects below. placementsOverlap then compares two such lists for an inclusive range of
 * sectors counted from the start of the examined disk. Two devices can thus meet on a third
 * object, such as an image file under two loop devices.
 */
#include "platform/BlockPlacement.h"

#include <gtest/gtest.h>

#include "support/FakeSysBlock.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

constexpr DeviceNumber SDA{8, 0}, SDA1{8, 1}, SDA2{8, 2}, SDB{8, 16}, SDB1{8, 17}, LOOP0{7, 0}, LOOP0P1{259, 0},
    LOOP1{7, 1}, LOOP2{7, 2}, LOOP3{7, 3}, DM0{253, 0};

/// sda with two partitions, sdb with one, loop0 over the image from 1 MiB on
/// for 2 MiB with a partition inside, loop1 over another file, loop2 and
/// loop3 over the image as well (from 2 MiB for 512 KiB, from 3 MiB for
/// 1 MiB), and a device-mapper device over sda2.
struct Machine {
    // Has to stay first, since the tree and both paths are built from it.
    test::TempDirectory dir;
    test::FakeSysBlock sys{dir.path() / "sys"};
    std::string image = (dir.path() / "disk.img").string();
    std::string other = (dir.path() / "other.img").string();
    StorageObject imageObject, otherObject;

    Machine() {
        // The files must really exist before storageAt looks at them, because its result is
        // dereferenced without a test. This one has 16384 sectors.
        dir.write("disk.img", std::string(8 << 20, '\0'));
        dir.write("other.img", std::string(4 << 20, '\0'));
        imageObject = *storageAt(image);
        otherObject = *storageAt(other);
        sys.disk("sda", SDA, 100000);
        sys.partition("sda", "sda1", SDA1, 2048, 4096);
        sys.partition("sda", "sda2", SDA2, 6144, 8192);
        sys.disk("sdb", SDB, 50000);
        sys.partition("sdb", "sdb1", SDB1, 2048, 4096);
        // Disk and partition figures are in sectors, but a loop's offset and size limit are in
        // bytes. On the image, loop0 covers sectors 2048 to 6143, loop2 4096 to 5119 and loop3
        // 6144 to 8191, so loop3 begins right behind loop0. An offset and limit of 0, as for
        // loop1, mean the whole file.
        sys.loop("loop0", LOOP0, 4096, image, 1 << 20, 2 << 20);
        sys.partition("loop0", "loop0p1", LOOP0P1, 100, 50);
        sys.loop("loop1", LOOP1, 8192, other, 0, 0);
        sys.loop("loop2", LOOP2, 1024, image, 2 << 20, 512 << 10);
        sys.loop("loop3", LOOP3, 2048, image, 3 << 20, 1 << 20);
        sys.mapper("dm-0", DM0, 8192, {"sda2"});
    }
    // Both devices are resolved separately, so the result does not depend on which of them lies
    // above the other.
    bool overlaps(DeviceNumber current, const StorageObject& disk, int64_t first, int64_t last) {
        return placementsOverlap(placementsOf(current, sys.root()), placementsOf(disk, sys.root()), first, last);
    }
};

TEST(BlockPlacement, CurrentDirectoryAgainstTheExaminedSectors) {
    Machine m;
    struct Case {
        const char* name;
        DeviceNumber current;
        StorageObject disk;
        int64_t first, last;
        bool overlaps;
    };
    const StorageObject sda = StorageObject::block(SDA), loop0 = StorageObject::block(LOOP0);
    // Both ends of an extent belong to it: sda1 covers sectors 2048 to 6143, so 0 to 2048 touches
    // it and 0 to 2047 does not. The partition in loop0 lies on image sectors 2148 to 2197. An
    // extent is cut to the examined device: 0 to 100000 on loop0 ends with its sector 4095, or it
    // would run on into loop3, and the same holds for sda1 examined beside sda2. Sector 7 of sda1
    // is sector 2055 of sda.
    const Case CASES[] = {
        {"file system on the whole disk", SDA, sda, 5000, 5000, true},
        {"partition inside the extent", SDA1, sda, 0, 100000, true},
        {"extent ends at the partition's first sector", SDA1, sda, 0, 2048, true},
        {"extent ends before the partition", SDA1, sda, 0, 2047, false},
        {"extent begins at the partition's last sector", SDA1, sda, 6143, 7000, true},
        {"extent begins after the partition", SDA1, sda, 6144, 9000, false},
        {"another partition of the same disk", SDA2, sda, 2048, 6143, false},
        {"a partition of another disk", SDB1, sda, 0, 100000, false},
        {"the examined disk is the partition itself", SDA1, StorageObject::block(SDA1), 0, 10, true},
        {"loop device over the image, inside", LOOP0, m.imageObject, 2048, 2048, true},
        {"loop device over the image, its last sector", LOOP0, m.imageObject, 6143, 6143, true},
        {"loop device over the image, before its offset", LOOP0, m.imageObject, 0, 2047, false},
        {"loop device over the image, after its size limit", LOOP0, m.imageObject, 6144, 16383, false},
        {"loop partition, inside", LOOP0P1, m.imageObject, 2048 + 100, 2048 + 100, true},
        {"loop partition, before its start", LOOP0P1, m.imageObject, 2048, 2048 + 99, false},
        {"loop partition, after its end", LOOP0P1, m.imageObject, 2048 + 150, 4000, false},
        {"loop partition against the loop device examined as a disk", LOOP0P1, loop0, 120, 120, true},
        // Two loop devices over one image meet on the image: loop2 lies on loop0's sectors 2048 to 3071.
        {"another loop over the image, its first sector", LOOP2, loop0, 0, 2048, true},
        {"another loop over the image, its last sector", LOOP2, loop0, 3071, 5000, true},
        {"another loop over the image, before it", LOOP2, loop0, 0, 2047, false},
        {"another loop over the image, after it", LOOP2, loop0, 3072, 4095, false},
        {"another loop past the examined loop's size limit", LOOP3, loop0, 0, 100000, false},
        {"a loop over the image against a loop partition examined as a disk", LOOP2, StorageObject::block(LOOP0P1), 0,
         100000, false},
        {"the examined disk is a partition, the directory on the next one", SDA2, StorageObject::block(SDA1), 0, 100000,
         false},
        {"the examined disk is a partition, the directory on its disk", SDA, StorageObject::block(SDA1), 7, 7, true},
        {"loop device over another file", LOOP1, m.imageObject, 0, 16383, false},
        {"loop device without size limit reaches its size", LOOP1, m.otherObject, 8191, 8191, true},
        {"device-mapper stack is not followed", DM0, sda, 0, 100000, false},
        {"a device /sys does not know lies on itself only", DeviceNumber{0, 45}, sda, 0, 100000, false},
        {"an empty extent", SDA1, sda, 3000, 2999, false},
    };
    for (const Case& c : CASES) EXPECT_EQ(m.overlaps(c.current, c.disk, c.first, c.last), c.overlaps) << c.name;
}

// The list runs from the device itself downwards, and the starts add up on the way: 100 x 512 =
// 51200 bytes on loop0, then 1 MiB more on the image. The length stays that of the partition,
// 25600 bytes, on every level checked.
TEST(BlockPlacement, LoopPartitionLiesOnTheImageAtOffsetPlusStart) {
    Machine m;
    std::vector<Placement> placements = placementsOf(LOOP0P1, m.sys.root());
    ASSERT_EQ(placements.size(), 3u);
    EXPECT_EQ(placements[0].object, StorageObject::block(LOOP0P1));
    EXPECT_EQ(placements[0].byteLength, 50 * 512);
    EXPECT_EQ(placements[1].object, StorageObject::block(LOOP0));
    EXPECT_EQ(placements[1].byteStart, 100 * 512);
    EXPECT_EQ(placements[2].object, m.imageObject);
    EXPECT_EQ(placements[2].byteStart, (1 << 20) + 100 * 512);
    EXPECT_EQ(placements[2].byteLength, 50 * 512);
}

TEST(BlockPlacement, SizeLimitBoundsALoopWhoseSizeIsUnknown) {
    Machine m;
    // Without this file the loop's own length is unknown, yet its limit of 2 MiB still bounds the
    // range on the image. That range begins at sector 2048 and has 4096 sectors, so 6143 is inside
    // and 6144 is the first one outside.
    std::filesystem::remove(m.dir.path() / "sys/devices/virtual/block/loop0/size");
    std::vector<Placement> placements = placementsOf(LOOP0, m.sys.root());
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(placements[0].byteLength, LENGTH_UNKNOWN);
    EXPECT_EQ(placements[1].byteLength, 2 << 20);
    EXPECT_TRUE(placementsOverlap(placements, m.imageObject, 6143, 6143));
    EXPECT_FALSE(placementsOverlap(placements, m.imageObject, 6144, 6144));
}

// The range starts at byte 4096, which is sector 8. Everything from there on counts as covered,
// while an extent ending at sector 7 stays clear.
TEST(BlockPlacement, UnknownLengthReachesToTheEnd) {
    const StorageObject disk = StorageObject::block(SDA);
    std::vector<Placement> placements = {{disk, 4096, LENGTH_UNKNOWN}};
    EXPECT_TRUE(placementsOverlap(placements, disk, 7, INT32_MAX));
    EXPECT_FALSE(placementsOverlap(placements, disk, 0, 7));
    EXPECT_TRUE(placementsOverlap(placements, disk, 8, 8));
}

TEST(BlockPlacement, DeviceNumberText) {
    EXPECT_EQ(parseDeviceNumber("259:12"), (DeviceNumber{259, 12}));
    // The text must be two unsigned numbers with one colon between them and nothing after; a
    // half-read number such as 8:1x is refused rather than shortened.
    for (const char* bad : {"", "8", "8:", ":1", "8:1x", "a:b", "-1:0"}) EXPECT_FALSE(parseDeviceNumber(bad)) << bad;
}

TEST(BlockPlacement, StorageOfAPath) {
    test::TempDirectory dir;
    dir.write("a.img", "x");
    // A file is known by its inode and not by its path. Directories, missing files and the empty
    // path yield no object instead of an error.
    std::optional<StorageObject> file = storageAt((dir.path() / "a.img").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, StorageObject::Kind::file);
    EXPECT_NE(file->inode, 0u);
    EXPECT_FALSE(storageAt(dir.path().string())) << "a directory holds no sectors";
    EXPECT_FALSE(storageAt((dir.path() / "missing").string()));
    EXPECT_FALSE(storageAt(""));
}

}  // namespace
}  // namespace salvor
