/*
 * The check of an examined partition runs here against a fake current drive and a small emulated
 * disk, and answers with a message that is empty when nothing stands against the partition. Two
 * grounds can refuse it: the current directory lies within the partition's sectors, or a boot
 * sector carries the current drive's serial number; the first wins when both hold. The drive
 * records the questions put to it, so a check that was skipped can be told from one that passed.
 */
#include "partition/SafetyCheck.h"

#include <gtest/gtest.h>

#include "support/SerialCheckRig.h"

namespace salvor {
namespace {

using test::FakeCurrentDrive;
using test::SerialCheckRig;

// The rig's drive reports this serial unless a test changes it, so writing it into a boot sector
// is enough for a match.
constexpr uint32_t DRIVE_SERIAL = 0x1234ABCD;
const std::string ON_PARTITION = "The current directory lies on the examined partition.";
const std::string SERIAL_MATCH = "Unexpected partition serial number.";

/// FAT at cylinder 3, head 1, sector 2 of the 10 × 4 × 16 disk: the partition
/// starts at sector 208, its data at 209 + 2 × 2 + 16 / 16 = 214, and its
/// 640 − 209 − 4 one-sector clusters end at sector 640.
SerialCheckInputs partitionInputs() {
    SerialCheckInputs inputs;
    inputs.disk = DiskId::bios(1);
    inputs.numbers = PartitionNumbers{3, 1, 2, 2, 0, 16};
    return inputs;
}
const FakeCurrentDrive::Question PARTITION_ON_DISK_1{1, 208, 640};

TEST(SafetyCheck, TheHostIsAskedAboutThePartitionsSectors) {
    struct Case {
        const char* name;
        bool lyingOn;
        bool serialInBootSector;
        std::string message;
    };
    const Case CASES[] = {
        {"another file system", false, false, ""},
        {"the current directory on the partition", true, false, ON_PARTITION},
        {"the host knows before the serial guesses", true, true, ON_PARTITION},
        {"the serial alone", false, true, SERIAL_MATCH},
    };
    for (const Case& c : CASES) {
        SerialCheckRig rig;
        rig.drive.lyingOn = [&](int, int64_t, int64_t) { return c.lyingOn; };
        // Sector 1 of head 1 is sector 208, the partition's first, just before the FAT at 209; 67
        // is where a FAT32 boot sector keeps its serial.
        if (c.serialInBootSector) rig.put(SerialCheckRig::sectorAt(3, 1, 1), 67, DRIVE_SERIAL);
        EXPECT_EQ(checkExaminedPartition(partitionInputs(), rig.services), c.message) << c.name;
        EXPECT_EQ(rig.drive.overlapQuestions, std::vector<FakeCurrentDrive::Question>{PARTITION_ON_DISK_1}) << c.name;
    }
}

TEST(SafetyCheck, AppliesWhateverTheSerialSays) {
    SerialCheckRig rig;
    rig.drive.onVolume = DriveVolume{DeviceNumber{7, 0}, false, 0};
    rig.drive.lyingOn = [](int, int64_t, int64_t) { return true; };
    EXPECT_EQ(checkExaminedPartition(partitionInputs(), rig.services), ON_PARTITION);
}

TEST(SafetyCheck, NoSerialSwitchesBothOff) {
    SerialCheckRig rig;
    // Both grounds for refusal are set up, so the empty message can only come from the switch.
    rig.drive.lyingOn = [](int, int64_t, int64_t) { return true; };
    rig.put(SerialCheckRig::sectorAt(3, 1, 1), 67, DRIVE_SERIAL);
    SerialCheckInputs inputs = partitionInputs();
    inputs.checkSerial = false;
    EXPECT_EQ(checkExaminedPartition(inputs, rig.services), "");
    EXPECT_TRUE(rig.drive.overlapQuestions.empty());
    EXPECT_EQ(rig.drive.volumeQuestions, 0);
    EXPECT_EQ(rig.bios.calls, 0);
}

TEST(SafetyCheck, DisksThatAreNoHostDisksAreNotAskedAbout) {
    struct Case {
        const char* name;
        DiskId disk;
    };
    const Case CASES[] = {
        {"an IDE device", DiskId::ide(5)}, {"a BIOS disk that is not there", DiskId::bios(3)}, {"no disk", DiskId()}};
    for (const Case& c : CASES) {
        SerialCheckRig rig;
        // The drive would say yes to any question, so an empty message means that none was put.
        rig.drive.lyingOn = [](int, int64_t, int64_t) { return true; };
        SerialCheckInputs inputs = partitionInputs();
        inputs.disk = c.disk;
        EXPECT_EQ(checkExaminedPartition(inputs, rig.services), "") << c.name;
        EXPECT_TRUE(rig.drive.overlapQuestions.empty()) << c.name;
    }
}

TEST(SafetyCheck, ExtentOnThePrivateGeometry) {
    SerialCheckRig rig;
    DiskInfo examined;
    detectGeometry(rig.disk.ctx.diskProbe(), DiskId::bios(1), examined);
    SerialCheckInputs inputs = partitionInputs();
    // One FAT sector holds 256 two-byte entries, of which 2 are reserved; the FAT now limits the
    // partition before the end of the disk does.
    inputs.numbers.fatSize = 1;  // 254 clusters fit the FAT: data at 212, last cluster ends at 465
    EXPECT_FALSE(currentDirectoryOnPartition(inputs, examined, rig.drive));
    EXPECT_EQ(rig.drive.overlapQuestions, (std::vector<FakeCurrentDrive::Question>{{1, 208, 465}}));
}

}  // namespace
}  // namespace salvor
