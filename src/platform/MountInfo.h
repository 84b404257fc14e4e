#pragma once
// The kernel's table of mounts (/proc/self/mountinfo): which file system type
// and which source a device number is mounted with.

#include <optional>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace salvor {

struct MountEntry {
    DeviceNumber device;     // as stat() reports it for files on the mount
    std::string mountPoint;  // octal escapes (\040 for a blank) decoded
    std::string fsType;      // "vfat", "ext4", ...
    std::string source;      // "/dev/sdb1", "tmpfs", ...
};

/// One line of the table; nothing when it does not have the kernel's form.
std::optional<MountEntry> parseMountInfoLine(std::string_view line);

/// The first mount of the device listed in the file; nothing when there is
/// none or the file cannot be read.
std::optional<MountEntry> findMount(const std::string& mountInfoPath, DeviceNumber device);

/// The types under which Linux mounts a FAT file system.
bool isFatFileSystemType(std::string_view fsType);

}  // namespace salvor
