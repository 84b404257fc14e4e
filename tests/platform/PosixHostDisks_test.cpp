/*
 * Checks how a disk number turns into a path and an open device. A SALVOR_DISK variable for that
 * number decides first; without one, the number counts through the whole disks listed under the
 * sysfs directory. FakeMachine supplies a made-up listing, device directory and environment, and
 * the tests compare the path, the device and the reason given when a disk cannot be opened.
 */
#include "platform/PosixHostDisks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/Fakes.h"
#include "support/TempDirectory.h"

namespace salvor {
namespace {

namespace fs = std::filesystem;

/// A made-up /sys/block and /dev, so that no test sees the machine's disks.
struct FakeMachine {
    // Must stay the first member: sysBlock and dev are made from its path, and disks is built from
    // those and env.
    test::TempDirectory dir;
    test::FakeEnvironment env;
    std::string sysBlock = (dir.path() / "sys-block").string();
    std::string dev = (dir.path() / "dev").string();
    PosixHostDisks disks{env, sysBlock, dev};

    explicit FakeMachine(std::initializer_list<const char*> names) {
        fs::create_directories(sysBlock);
        fs::create_directories(dev);
        for (const char* name : names) {
            fs::create_directory(fs::path(sysBlock) / name);
            // Ordinary files of 1024 bytes, two sectors, stand in for the device nodes, which is
            // why the devices opened report themselves as regular files.
            dir.write(std::string("dev/") + name, std::string(1024, 'x'));
        }
    }
};

TEST(PosixHostDisks, WholeDisksInByteOrderWithoutVirtualDevices) {
    FakeMachine machine({"sdb", "sda", "loop0", "nvme0n1", "mmcblk0", "mmcblk0boot0", "mmcblk0boot1", "sr0", "dm-0",
                         "md127", "zram0", "ram0", "fd0", "nbd3", "vda", "sdaa"});
    // Byte order puts "sda" before "sdaa" and both before "sdb". The loop, optical, mapper, RAID,
    // memory, floppy and network devices are left out, as are the boot areas of mmcblk0.
    const char* expected[] = {"mmcblk0", "nvme0n1", "sda", "sdaa", "sdb", "vda"};
    // Disk numbers start at 1, so disk n is entry n - 1 of the expected list.
    for (int n = 1; n <= 6; ++n) {
        HostDiskOpen found = machine.disks.open(n);
        EXPECT_EQ(found.path, machine.dev + "/" + expected[n - 1]) << "disk " << n;
        ASSERT_TRUE(found.device) << "disk " << n << ": " << found.reason;
        EXPECT_EQ(found.device->size(), 1024);
        EXPECT_TRUE(found.device->isRegularFile());
    }
    // One past the end of the list gives no device and an empty path, and the reason names both
    // places where a disk could have come from.
    HostDiskOpen seventh = machine.disks.open(7);
    EXPECT_FALSE(seventh.device);
    EXPECT_EQ(seventh.path, "");
    EXPECT_EQ(seventh.reason, "SALVOR_DISK7 is not set and " + machine.sysBlock + " lists 6 disks");
}

TEST(PosixHostDisks, VariableNamesTheDisk) {
    FakeMachine machine({"sda"});
    machine.dir.write("image.img", std::string(4096, 'i'));
    // The listing also has an "sda"; the size of 4096 instead of 1024 shows that the variable took
    // precedence.
    machine.env.vars["SALVOR_DISK1"] = (machine.dir.path() / "image.img").string();
    HostDiskOpen first = machine.disks.open(1);
    ASSERT_TRUE(first.device) << first.reason;
    EXPECT_EQ(first.device->size(), 4096);
    machine.env.vars["SALVOR_DISK1"] = "";
    HostDiskOpen empty = machine.disks.open(1);
    EXPECT_EQ(empty.device, nullptr) << "an empty variable names no disk, not the system's first";
    EXPECT_EQ(empty.path, "");
    EXPECT_EQ(empty.reason, "SALVOR_DISK1 is set but empty");
}

TEST(PosixHostDisks, ReasonsADiskIsNotPresent) {
    FakeMachine machine({});
    machine.dir.write("empty.img", "");
    // 511 and 512 bytes lie on the two sides of the smallest size accepted, one full sector.
    machine.dir.write("tiny.img", std::string(511, 't'));
    machine.dir.write("sector.img", std::string(512, 's'));
    machine.dir.write("locked.img", std::string(512, 'l'));
    fs::create_directory(machine.dir.path() / "folder");
    ASSERT_EQ(mkfifo((machine.dir.path() / "pipe").c_str(), 0600), 0);
    fs::permissions(machine.dir.path() / "sector.img", fs::perms::owner_read | fs::perms::group_read);
    // Without read permission the open fails for an ordinary user, and the system's own error text
    // becomes the reason.
    fs::permissions(machine.dir.path() / "locked.img", fs::perms::none);
    struct Case {
        const char* name;
        bool needsNonRoot;
        std::string reason;  // empty: present
    };
    const Case cases[] = {
        {"missing.img", false, "No such file or directory"},
        {"folder", false, "is a directory"},
        {"pipe", false, "is neither a file nor a block device"},  // with no writer, a plain open would wait forever
        {"empty.img", false, "is empty"},
        {"tiny.img", false, "is smaller than one sector"},
        {"sector.img", false, ""},  // opened read-only, so a read-only file serves
        {"locked.img", true, "Permission denied"},
    };
    for (const Case& c : cases) {
        if (c.needsNonRoot && geteuid() == 0) continue;  // root reads whatever the permissions say
        machine.env.vars["SALVOR_DISK1"] = (machine.dir.path() / c.name).string();
        HostDiskOpen found = machine.disks.open(1);
        // The path is filled in even when opening fails, so a message can name the disk that was
        // tried.
        EXPECT_EQ(found.path, machine.env.vars["SALVOR_DISK1"]) << c.name;
        EXPECT_EQ(found.reason, c.reason) << c.name;
        // A device and a reason exclude each other: the reason is empty exactly when the disk was
        // opened.
        EXPECT_EQ(found.device != nullptr, c.reason.empty()) << c.name;
    }
}

TEST(PosixHostDisks, SlashInADeviceNameIsWrittenAsBangUnderSysBlock) {
    FakeMachine machine({});
    // A directory name cannot contain a slash, so sysfs writes '!' in its place. It has to be
    // turned back to reach the node at cciss/c0d0.
    fs::create_directory(fs::path(machine.sysBlock) / "cciss!c0d0");
    machine.dir.write("dev/cciss/c0d0", std::string(1024, 'c'));
    HostDiskOpen found = machine.disks.open(1);
    EXPECT_EQ(found.path, machine.dev + "/cciss/c0d0");
    EXPECT_TRUE(found.device) << found.reason;
}

TEST(PosixHostDisks, PathOfADiskIsTheOneOpenWouldOpen) {
    FakeMachine machine({"sda", "sdb"});
    EXPECT_EQ(machine.disks.pathOf(2), machine.dev + "/sdb");
    // Disk 2 now comes from the variable although "sdb" is second in the listing. pathOf() does
    // not open anything, so a missing file is still named.
    machine.env.vars["SALVOR_DISK2"] = "/srv/images/missing.img";
    EXPECT_EQ(machine.disks.pathOf(2), "/srv/images/missing.img") << "named, whether it exists or not";
    EXPECT_EQ(machine.disks.pathOf(3), "") << "nothing names a third disk";
}

TEST(PosixHostDisks, MissingSysBlockListsNothing) {
    // A missing directory is treated as an empty listing instead of an error.
    EXPECT_TRUE(PosixHostDisks::listWholeDisks("/nonexistent/sys/block").empty());
}

}  // namespace
}  // namespace salvor
