/*
 * Checks which volume holds the current directory, whether it is FAT and with what serial, and
 * whether a range of sectors on a numbered disk touches it. Most tests lay out a small machine in
 * a temporary directory (device entries, a mount table, node files, a disk image) and then ask a
 * PosixCurrentDrive whose view points at those paths. The layout comes first and the question
 * last, since the answers are drawn from these files. The tests on real loop devices leave the
 * view's system paths at their defaults and skip themselves where the host offers no loop devices.
 */
#include "platform/PosixCurrentDrive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <fstream>

#include "base/BootSector.h"
#include "base/ByteOrder.h"
#include "platform/PosixHostDisks.h"
#include "support/FakeSysBlock.h"
#include "support/Fakes.h"
#include "support/LoopMount.h"
#include "support/MkfsImage.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

// Linux gives loop devices major 7. Major 8 holds SCSI disks at 16 minors apiece, so 33 is 2 * 16
// + 1: the third disk's first partition.
constexpr DeviceNumber LOOP3{7, 3}, SDC1{8, 33};

/// A made-up /sys, /dev and mount table, with disk 1 an image file and the
/// current directory's device named by the test.
struct Machine {
    // Members are built in the order of declaration: the paths below come from dir, and disks
    // takes env and devRoot, so dir must stay first and disks last.
    test::TempDirectory dir;
    test::FakeEnvironment env;
    test::FakeSysBlock sys{dir.path() / "sys"};
    std::string devRoot = (dir.path() / "dev").string();
    std::string mountInfo = (dir.path() / "mountinfo").string();
    std::string image = (dir.path() / "disk.img").string();
    // Nothing creates no-sys-block, so disk 1 is known through SALVOR_DISK1 and not through a list
    // of devices.
    PosixHostDisks disks{env, (dir.path() / "no-sys-block").string(), devRoot};

    Machine() {
        // 4 MiB are 8192 sectors of 512 bytes, numbered 0 to 8191.
        dir.write("disk.img", std::string(4 << 20, '\0'));
        env.vars["SALVOR_DISK1"] = image;
        std::filesystem::create_directories(devRoot);
    }
    // Naming the device in the view takes the place of looking up a real directory, so a test can
    // put the current directory on a device the host does not have.
    PosixCurrentDrive driveOn(DeviceNumber device) {
        CurrentDriveView view;
        view.sysRoot = sys.root();
        view.mountInfo = mountInfo;
        view.devRoot = devRoot;
        view.directoryDevice = device;
        return PosixCurrentDrive(disks, view);
    }
    void mounted(DeviceNumber device, const std::string& type, const std::string& source) {
        // The proc row comes first so that the lookup has to pass over a row of another device.
        // For SDC1 and vfat the second row starts "36 28 8:33 / /media/work rw - vfat", followed
        // by the source.
        dir.write("mountinfo", "22 28 0:21 / /proc rw - proc proc rw\n36 28 " + std::to_string(device.major) + ":" +
                                   std::to_string(device.minor) + " / /media/work rw - " + type + " " + source +
                                   " rw\n");
    }
    /// A boot sector in the file that stands for the device node.
    void bootSector(const std::string& node, bool fat32, uint32_t serial) {
        std::array<uint8_t, 512> boot{};
        // A zero in the 16-bit count of sectors per FAT is what marks FAT32; the 200 makes the
        // sector read as FAT16.
        writeLe16(boot, BOOT_FAT_SECTORS_16, fat32 ? 0 : 200);
        // the other type's field holds a different number, so a mix-up shows
        writeLe32(boot, fat32 ? BOOT_SERIAL_FAT32 : BOOT_SERIAL_FAT16, serial);
        writeLe32(boot, fat32 ? BOOT_SERIAL_FAT16 : BOOT_SERIAL_FAT32, 0xBADBAD);
        // A plain file serves as the node, so reading the boot sector needs neither a device nor
        // special rights.
        dir.write("dev/" + node, std::string(boot.begin(), boot.end()));
    }
};

TEST(PosixCurrentDrive, FatSerialFromTheBootSectorOfTheDirectorysDevice) {
    struct Case {
        const char* name;
        const char* type;
        // Chooses the layout that bootSector() writes; it has no effect when nodeExists is false.
        bool fat32;
        bool nodeExists;
        bool fat;
        // The expected serial, and for the FAT cases also the one written to the node.
        uint32_t serial;
    };
    const Case CASES[] = {
        {"FAT16 keeps its serial at offset 39", "vfat", false, true, true, 0x1234ABCD},
        {"FAT32 keeps its serial at offset 67", "vfat", true, true, true, 0xCAFE0001},
        {"msdos is FAT too", "msdos", false, true, true, 0x00000042},
        {"a device that cannot be read gives serial 0", "vfat", false, false, true, 0},
        {"a file system that is not FAT has no serial", "ext4", false, true, false, 0},
    };
    for (const Case& c : CASES) {
        // A new machine for each case: a node left by an earlier case would give the unreadable
        // device a serial after all.
        Machine m;
        m.sys.disk("sdc", DeviceNumber{8, 32}, 100000);
        m.sys.partition("sdc", "sdc1", SDC1, 2048, 4096);
        m.mounted(SDC1, c.type, m.devRoot + "/sdc1");
        // The ext4 case gets a boot sector with a serial in it, so its expected 0 shows that the
        // mount type decides and not what the sector happens to hold.
        if (c.nodeExists) m.bootSector("sdc1", c.fat32, c.fat ? c.serial : 0x77777777);
        std::optional<DriveVolume> volume = m.driveOn(SDC1).volume();
        ASSERT_TRUE(volume) << c.name;
        EXPECT_EQ(volume->device, SDC1) << c.name;
        EXPECT_EQ(volume->fat, c.fat) << c.name;
        EXPECT_EQ(volume->serial, c.serial) << c.name;
    }
}

TEST(PosixCurrentDrive, DeviceNodeFoundByNumberWhenTheMountSourceIsNoPath) {
    Machine m;
    m.sys.disk("loop3", LOOP3, 8192);
    // The source "none" leads to no node, which leaves the device number as the way to one: 7:3
    // becomes block/7:3 under devRoot.
    m.mounted(LOOP3, "vfat", "none");
    std::filesystem::create_directories(m.devRoot + "/block");
    m.bootSector("block/7:3", false, 0x0BADF00D);
    std::optional<DriveVolume> volume = m.driveOn(LOOP3).volume();
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->serial, 0x0BADF00Du);
}

TEST(PosixCurrentDrive, DirectoryNotInTheMountTableIsNoFatVolume) {
    Machine m;
    m.mounted(SDC1, "vfat", m.devRoot + "/sdc1");
    // The table lists 8:33 and the directory is on 0:99. There is still a volume, with fat false
    // and serial 0, rather than no answer.
    std::optional<DriveVolume> volume = m.driveOn(DeviceNumber{0, 99}).volume();
    ASSERT_TRUE(volume);
    EXPECT_FALSE(volume->fat);
    EXPECT_EQ(volume->serial, 0u);
}

TEST(PosixCurrentDrive, LoopOverTheExaminedImage) {
    Machine m;
    m.sys.loop("loop3", LOOP3, 2048, m.image, 1 << 20, 1 << 20);  // sectors 2048 to 4095 of the image
    m.mounted(LOOP3, "ext4", m.devRoot + "/loop3");
    PosixCurrentDrive drive = m.driveOn(LOOP3);
    // Both ends of the asked range count: 63 to 2048 shares just sector 2048 with the loop, and 63
    // to 2047 stops one short of it.
    EXPECT_TRUE(drive.overlapsDisk(1, 63, 2048));
    EXPECT_TRUE(drive.overlapsDisk(1, 4095, 9000));
    EXPECT_FALSE(drive.overlapsDisk(1, 63, 2047));
    EXPECT_FALSE(drive.overlapsDisk(1, 4096, 8000));
    EXPECT_FALSE(drive.overlapsDisk(2, 0, 100000)) << "nothing names disk 2";
}

TEST(PosixCurrentDrive, LoopOverACopyOfTheImageIsAnotherDisk) {
    Machine m;
    m.dir.write("copy.img", std::string(4 << 20, '\0'));
    // An offset and size of 0 mean the whole backing file, here 8192 sectors. No mount table is
    // written, as the overlap rests on the backing file and not on the mount.
    m.sys.loop("loop3", LOOP3, 8192, (m.dir.path() / "copy.img").string(), 0, 0);
    EXPECT_FALSE(m.driveOn(LOOP3).overlapsDisk(1, 0, 8191)) << "same size and place, but not the same inode";
}

TEST(PosixCurrentDrive, ImageReachedThroughALinkIsTheSameImage) {
    Machine m;
    std::filesystem::create_symlink(m.image, m.dir.path() / "link.img");
    m.env.vars["SALVOR_DISK1"] = (m.dir.path() / "link.img").string();
    m.sys.loop("loop3", LOOP3, 8192, m.image, 0, 0);
    // First and last are both 0, which asks about one sector and not about an empty range.
    EXPECT_TRUE(m.driveOn(LOOP3).overlapsDisk(1, 0, 0));
}

TEST(PosixCurrentDrive, DeviceOfTheRealCurrentDirectory) {
    test::TempDirectory dir;
    dir.write("mountinfo", "");  // so that no real device is read
    test::FakeEnvironment env;
    PosixHostDisks disks(env, "/nonexistent/sys/block", "/nonexistent/dev");
    CurrentDriveView view;
    // The directory's device is left unset here, so it is taken from the process's real current
    // directory and must agree with stat() on "." below.
    view.mountInfo = (dir.path() / "mountinfo").string();
    PosixCurrentDrive drive(disks, view);
    struct stat info {};
    ASSERT_EQ(::stat(".", &info), 0);
    std::optional<DriveVolume> volume = drive.volume();
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->device, (DeviceNumber{major(info.st_dev), minor(info.st_dev)}));
    EXPECT_EQ(drive.number(), 2);
    EXPECT_FALSE(drive.overlapsDisk(1, 0, 1000)) << "no disk is named";
}

/// An 8 MiB image with a real loop device over its sectors 2048 to 6143,
/// formatted and mounted.
struct RealLoop {
    // Members go in reverse order, so loop is released before the directory that holds its image
    // and mount point.
    test::ScratchDirectory scratch{"salvor-current-drive"};
    std::string image = scratch / "disk.img";
    std::string mountPoint = scratch / "mnt";
    std::unique_ptr<test::LoopMount> loop;
    // Says why loop is null after a failed create(); the tests print it when they stop there.
    std::string error;

    explicit RealLoop(const std::vector<std::string>& mkfs) {
        { std::ofstream create(image, std::ios::binary); }
        // The file must exist and be closed before it is resized. 8 MiB are sectors 0 to 16383.
        std::filesystem::resize_file(image, 8 << 20);
        std::filesystem::create_directory(mountPoint);
        // An offset of 1 MiB is sector 2048, and 2 MiB more are 4096 sectors, so the last one is
        // 6143.
        loop = test::LoopMount::create(image, 1 << 20, 2 << 20, mkfs, mountPoint, error);
    }
};

// Sets the directory alone, so the device, mount table and nodes are the host's real ones.
PosixCurrentDrive realDriveIn(const std::string& directory, PosixHostDisks& disks) {
    CurrentDriveView view;
    view.directory = directory;
    return PosixCurrentDrive(disks, view);
}

TEST(PosixCurrentDrive, RealLoopDeviceOverTheImage) {
    if (!test::loopDevicesUnavailable().empty()) GTEST_SKIP() << test::loopDevicesUnavailable();
    RealLoop real({test::systemTool("mkfs.ext4"), "-q", "-F"});
    ASSERT_TRUE(real.loop) << real.error;
    test::FakeEnvironment env;
    env.vars["SALVOR_DISK1"] = real.image;
    // With these paths absent, disk 1 is the image named in the environment and no real disk of
    // the host comes in.
    PosixHostDisks disks(env, "/nonexistent/sys/block", "/nonexistent/dev");
    PosixCurrentDrive drive = realDriveIn(real.mountPoint, disks);
    std::optional<DriveVolume> volume = drive.volume();
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->device.major, 7u) << "a loop device";
    EXPECT_FALSE(volume->fat);
    EXPECT_TRUE(drive.overlapsDisk(1, 63, 2048));
    EXPECT_TRUE(drive.overlapsDisk(1, 6143, 16383));
    EXPECT_FALSE(drive.overlapsDisk(1, 63, 2047));
    EXPECT_FALSE(drive.overlapsDisk(1, 6144, 16383));
}

TEST(PosixCurrentDrive, RealLoopDeviceOverTheImageExaminedThroughAnotherLoopDevice) {
    if (!test::loopDevicesUnavailable().empty()) GTEST_SKIP() << test::loopDevicesUnavailable();
    RealLoop real({test::systemTool("mkfs.ext4"), "-q", "-F"});  // the image's bytes from 1 MiB to 3 MiB
    ASSERT_TRUE(real.loop) << real.error;
    struct Case {
        const char* name;
        int64_t offset, size;  // of the examined loop device in the image
        // The asked range, counted in sectors of the examined loop device and not of the image.
        int64_t first, last;
        bool overlaps;
    };
    // From 512 KiB on, the examined loop device holds the directory's bytes in its sectors 1024 to 5119.
    const Case CASES[] = {
        {"its first sector", 512 << 10, 6 << 20, 0, 1024, true},
        {"before it", 512 << 10, 6 << 20, 0, 1023, false},
        {"its last sector", 512 << 10, 6 << 20, 5119, 9000, true},
        {"after it", 512 << 10, 6 << 20, 5120, 9000, false},
        {"the examined loop device ends before it", 0, 1 << 20, 0, 100000, false},
    };
    // The examined device starts at image sector 1024 and the directory's at 2048, so the latter
    // appears at 2048 - 1024 = 1024 and ends at 6143 - 1024 = 5119. In the last case the examined
    // device covers image sectors 0 to 2047, so even a range up to 100000 meets nothing.
    for (const Case& c : CASES) {
        std::string error;
        std::unique_ptr<test::LoopMount> disk = test::LoopMount::attach(real.image, c.offset, c.size, error);
        ASSERT_TRUE(disk) << error;
        test::FakeEnvironment env;
        env.vars["SALVOR_DISK1"] = disk->device();
        PosixHostDisks disks(env, "/nonexistent/sys/block", "/nonexistent/dev");
        PosixCurrentDrive drive = realDriveIn(real.mountPoint, disks);
        EXPECT_EQ(drive.overlapsDisk(1, c.first, c.last), c.overlaps) << c.name;
    }
}

TEST(PosixCurrentDrive, RealFatVolumeSerial) {
    if (!test::loopDevicesUnavailable().empty()) GTEST_SKIP() << test::loopDevicesUnavailable();
    if (!test::kernelMounts("vfat")) GTEST_SKIP() << "the kernel does not mount vfat";
    // The -i option sets the volume's serial in hexadecimal, which gives the test a known number
    // to find.
    RealLoop real({test::systemTool("mkfs.fat"), "-i", "CAFE0001"});
    ASSERT_TRUE(real.loop) << real.error;
    // No disk is named: the volume's serial has to come out without one.
    test::FakeEnvironment env;
    PosixHostDisks disks(env, "/nonexistent/sys/block", "/nonexistent/dev");
    std::optional<DriveVolume> volume = realDriveIn(real.mountPoint, disks).volume();
    ASSERT_TRUE(volume);
    EXPECT_TRUE(volume->fat);
    EXPECT_EQ(volume->serial, 0xCAFE0001u);
}

}  // namespace
}  // namespace salvor
