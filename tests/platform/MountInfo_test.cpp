/*
 * Checks the parsing of Linux mountinfo lines and the search for a device's mount in such a table.
 * Single lines are parsed first, well formed and malformed, and then a whole file is searched by
 * device number. The last test checks which file system type names count as FAT.
 */
#include "platform/MountInfo.h"

#include <gtest/gtest.h>

#include "support/TempDirectory.h"

namespace salvor {
namespace {

TEST(MountInfo, LinesWithAndWithoutOptionalFields) {
    struct Case {
        const char* name;
        const char* line;
        DeviceNumber device;
        const char* mountPoint;
        const char* fsType;
        const char* source;
    };
    // Any number of optional fields may stand before the lone "-", so type and source are found
    // from that separator and not by a fixed position. Blanks in a mount point are written as
    // octal escapes: \040 is 32, a blank, and \134 is 92, a backslash.
    const Case CASES[] = {
        {"no optional field", "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard", {254, 0}, "/", "ext4",
         "/dev/vda"},
        {"shared and master fields", "36 35 8:17 / /media/stick rw,nosuid shared:12 master:3 - vfat /dev/sdb1 rw,fmask=0022",
         {8, 17}, "/media/stick", "vfat", "/dev/sdb1"},
        {"blank and backslash escaped", "40 28 7:2 / /mnt/my\\040disk\\134x rw - msdos /dev/loop2 rw", {7, 2},
         "/mnt/my disk\\x", "msdos", "/dev/loop2"},
        {"source that is no path", "22 28 0:21 / /proc rw,relatime - proc proc rw", {0, 21}, "/proc", "proc", "proc"},
    };
    for (const Case& c : CASES) {
        std::optional<MountEntry> entry = parseMountInfoLine(c.line);
        ASSERT_TRUE(entry) << c.name;
        EXPECT_EQ(entry->device, c.device) << c.name;
        EXPECT_EQ(entry->mountPoint, c.mountPoint) << c.name;
        EXPECT_EQ(entry->fsType, c.fsType) << c.name;
        EXPECT_EQ(entry->source, c.source) << c.name;
    }
}

TEST(MountInfo, LinesNotInTheKernelsFormAreNoMounts) {
    // In order: an empty line, no separator, a device without a colon, a major number that is no
    // number, and nothing after the type.
    for (const char* line : {"", "28 1 254:0 / / rw,relatime", "28 1 254 / / rw - ext4 /dev/vda rw",
                             "28 1 x:0 / / rw - ext4 /dev/vda rw", "28 1 8:1 / / rw - ext4"}) {
        EXPECT_FALSE(parseMountInfoLine(line)) << "[" << line << "]";
    }
}

TEST(MountInfo, FirstMountOfTheDevice) {
    test::TempDirectory dir;
    // Two lines carry 8:17, and the earlier one must win. The line that doesn't parse is skipped
    // and doesn't end the search.
    dir.write("mountinfo", "22 28 0:21 / /proc rw - proc proc rw\n"
                           "not a mount line\n"
                           "36 28 8:17 / /media/a rw - vfat /dev/sdb1 rw\n"
                           "37 28 8:17 /sub /media/b rw - vfat /dev/sdb1 rw\n");
    std::string table = (dir.path() / "mountinfo").string();
    std::optional<MountEntry> stick = findMount(table, DeviceNumber{8, 17});
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->mountPoint, "/media/a");
    EXPECT_FALSE(findMount(table, DeviceNumber{8, 1}));
    // 0:21 is in the table written above, but a file that can't be opened gives no mount.
    EXPECT_FALSE(findMount((dir.path() / "missing").string(), DeviceNumber{0, 21}));
}

TEST(MountInfo, FatTypes) {
    EXPECT_TRUE(isFatFileSystemType("vfat"));
    EXPECT_TRUE(isFatFileSystemType("msdos"));
    // The name has to match as a whole; ending in "fat" is not enough.
    EXPECT_FALSE(isFatFileSystemType("exfat"));
    EXPECT_FALSE(isFatFileSystemType("ext4"));
    EXPECT_FALSE(isFatFileSystemType("fuseblk"));
}

}  // namespace
}  // namespace salvor
