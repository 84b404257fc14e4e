/*
 * The serial check passes with true and refuses with false when a boot sector on the partition's
 * cylinder carries the serial number of the current drive. It reads the first sector of heads 0
 * and 1 and compares the serial at offsets 39 and 67, but only after the switch, the current
 * drive, its volume, the disk and the cylinder have let it get that far. The rig counts BIOS
 * calls, volume questions and sectors read, which shows how early a run stopped. The last test
 * covers the search for the highest hard disk number.
 */
#include "partition/SerialCheck.h"

#include <gtest/gtest.h>

#include "support/SerialCheckRig.h"

namespace salvor {
namespace {

using test::SerialCheckRig;

constexpr uint32_t DRIVE_SERIAL = 0x1234ABCD;
constexpr DiskId DISK_1 = DiskId::bios(1);

// Only the cylinder varies: the check looks at sector 1 of heads 0 and 1 whatever head and sector
// the partition numbers name.
SerialCheckInputs onCylinder(int32_t cylinder) {
    SerialCheckInputs inputs;
    inputs.disk = DISK_1;
    inputs.numbers = PartitionNumbers{cylinder, 1, 2, 2, 0, 16};
    return inputs;
}

TEST(SerialCheck, BootSectorCarryingTheDrivesSerialIsRefused) {
    struct Case {
        const char* name;
        int32_t cylinder, head;  // of the sector that carries the serial
        int offset;
        bool refused;
    };
    // Offset 43 starts right behind the four bytes at 39, so the serial written there touches
    // neither place compared. With 4 heads of 16 sectors, cylinder 3 gives sectors 192 and 208.
    const Case CASES[] = {
        {"FAT32 boot sector at head 0", 3, 0, 67, true},
        {"FAT16 boot sector at head 0", 3, 0, 39, true},
        {"FAT32 boot sector at head 1 (a logical drive)", 3, 1, 67, true},
        {"FAT16 boot sector at head 1 (a logical drive)", 3, 1, 39, true},
        {"serial at another offset", 3, 0, 43, false},
        {"boot sector at head 2 is not looked at", 3, 2, 67, false},
        {"boot sector on the next cylinder", 4, 0, 67, false},
    };
    for (const Case& c : CASES) {
        SerialCheckRig rig;
        rig.put(SerialCheckRig::sectorAt(c.cylinder, c.head, 1), c.offset, DRIVE_SERIAL);
        EXPECT_EQ(checkPartitionSerial(onCylinder(3), rig.services), !c.refused) << c.name;
        // Both sectors are read in this order in every case, even when head 0 already holds the
        // serial.
        EXPECT_EQ(rig.path.sectorsRead, (std::vector<int32_t>{SerialCheckRig::sectorAt(3, 0, 1),
                                                         SerialCheckRig::sectorAt(3, 1, 1)}))
            << c.name;
    }
}

TEST(SerialCheck, AnotherSerialPasses) {
    SerialCheckRig rig;
    // The place is one that is compared, so only the value, off by one, can make the check pass.
    rig.put(SerialCheckRig::sectorAt(3, 0, 1), 67, DRIVE_SERIAL + 1);
    EXPECT_TRUE(checkPartitionSerial(onCylinder(3), rig.services));
}

TEST(SerialCheck, NoSerialMakesNoDiskAccess) {
    SerialCheckRig rig;
    rig.put(SerialCheckRig::sectorAt(3, 0, 1), 67, DRIVE_SERIAL);
    SerialCheckInputs inputs = onCylinder(3);
    inputs.checkSerial = false;
    EXPECT_TRUE(checkPartitionSerial(inputs, rig.services));
    EXPECT_EQ(rig.bios.calls, 0);
    EXPECT_EQ(rig.drive.volumeQuestions, 0);
    EXPECT_TRUE(rig.path.sectorsRead.empty());
}

TEST(SerialCheck, CasesWhereTheCheckDoesNotApply) {
    struct Case {
        const char* name;
        uint16_t driveNumber;
        std::optional<DriveVolume> volume;
        DiskId disk;
        int32_t cylinder;
    };
    // This volume would lead to a refusal on disk 1, cylinder 3, from drive 2; each case below
    // departs from that in one respect.
    const DriveVolume matching{DeviceNumber{7, 0}, true, DRIVE_SERIAL};
    const Case CASES[] = {
        {"running from A:", 0, matching, DISK_1, 3},
        {"running from B:", 1, matching, DISK_1, 3},
        {"a drive that is not FAT has serial 0", 2, DriveVolume{DeviceNumber{254, 0}, false, 0}, DISK_1, 3},
        {"the serial cannot be had", 2, std::nullopt, DISK_1, 3},
        {"no disk named", 2, matching, DiskId(), 3},
        {"a disk the BIOS does not report", 2, matching, DiskId::bios(3), 3},
        {"the cylinder count of the disk", 2, matching, DISK_1, SerialCheckRig::CYLINDERS},
        {"a negative cylinder", 2, matching, DISK_1, -1},
    };
    for (const Case& c : CASES) {
        SerialCheckRig rig;
        // Every cylinder carries the serial, so a case that wrongly went on to compare a valid
        // cylinder would be refused.
        for (int32_t cylinder = 0; cylinder < SerialCheckRig::CYLINDERS; ++cylinder) {
            rig.put(SerialCheckRig::sectorAt(cylinder, 0, 1), 67, DRIVE_SERIAL);
        }
        rig.drive.driveNumber = c.driveNumber;
        rig.drive.onVolume = c.volume;
        SerialCheckInputs inputs = onCylinder(c.cylinder);
        inputs.disk = c.disk;
        EXPECT_TRUE(checkPartitionSerial(inputs, rig.services)) << c.name;
        EXPECT_TRUE(rig.path.sectorsRead.empty()) << c.name;
    }
}

// The drive number alone settles this: a floppy ends the check before the BIOS is called even
// once.
TEST(SerialCheck, FloppyAsCurrentDriveMakesNoDiskAccess) {
    SerialCheckRig rig;
    rig.drive.driveNumber = 0;
    EXPECT_TRUE(checkPartitionSerial(onCylinder(3), rig.services));
    EXPECT_EQ(rig.bios.calls, 0);
}

TEST(SerialCheck, UnreadableBootSectorsLeaveTheBlanks) {
    SerialCheckRig rig;
    // A failed read does not end the check. The comparison then meets bytes of 20h, four of which
    // equal a serial of 20202020h, while the usual serial does not match them.
    rig.path.failing = {SerialCheckRig::sectorAt(3, 0, 1), SerialCheckRig::sectorAt(3, 1, 1)};
    rig.drive.onVolume->serial = 0x20202020;
    EXPECT_FALSE(checkPartitionSerial(onCylinder(3), rig.services)) << "the blanks read as the serial 20202020h";
    rig.drive.onVolume->serial = DRIVE_SERIAL;
    EXPECT_TRUE(checkPartitionSerial(onCylinder(3), rig.services));
}

TEST(SerialCheck, HeadOneUnreadableKeepsHeadZerosSector) {
    SerialCheckRig rig;
    rig.put(SerialCheckRig::sectorAt(3, 0, 1), 39, DRIVE_SERIAL);
    // The failure at head 1 must not wipe out the match found at head 0, and only the failed
    // sector enters the list.
    rig.path.failing = {SerialCheckRig::sectorAt(3, 1, 1)};
    EXPECT_FALSE(checkPartitionSerial(onCylinder(3), rig.services));
    EXPECT_EQ(rig.disk.ctx.badSectors, BadSectorList{SerialCheckRig::sectorAt(3, 1, 1)})
        << "read as the partition's sectors are: the failure is kept";
}

TEST(SerialCheck, HighestHardDisk) {
    SerialCheckRig rig;
    // Hard disks count from 128, so 128 is the first one and the rig has no other.
    EXPECT_EQ(highestHardDisk(rig.bios, rig.disk.ctx.biosPath.memory()), 128);
    rig.dir.write("second.img", std::string(64 * 512, '\0'));
    test::FakeEnvironment env;
    env.vars["SALVOR_DISK3"] = (rig.dir.path() / "second.img").string();
    // Both paths lead into the test's own directory, to keep the disks of the machine running the
    // test out of the result.
    PosixHostDisks disks{env, (rig.dir.path() / "no-sys-block").string(), (rig.dir.path() / "no-dev").string()};
    test::FixedProcessors processors;
    BiosEmulation threeDisks{disks, env, processors};
    LowMemory memory;
    // Disk 3 gets 128 + 3 - 1 = 130 though no disk 2 is set; a count of the disks would give a
    // lower number. Without a BIOS the answer is 0, which is no hard disk's number.
    EXPECT_EQ(highestHardDisk(threeDisks, memory), 130) << "disks are named by number, with gaps";
    test::NoBios none;
    EXPECT_EQ(highestHardDisk(none, memory), 0);
}

}  // namespace
}  // namespace salvor
