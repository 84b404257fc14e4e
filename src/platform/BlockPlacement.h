#pragma once
// Where a block device's bytes lie, as the kernel shows it under
// /sys/dev/block: a partition lies on its disk from its start on, a loop
// device on its backing file or device from its offset on. Device-mapper and
// md devices are not followed: their bytes count as lying on themselves only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace salvor {

/// What bytes can lie on: a block device, or a regular file (named by the
/// device that holds it and its inode).
struct StorageObject {
    enum class Kind { blockDevice, file };
    Kind kind = Kind::blockDevice;
    DeviceNumber device;
    uint64_t inode = 0;  // files only
    bool operator==(const StorageObject&) const = default;

    static StorageObject block(DeviceNumber device) { return {Kind::blockDevice, device, 0}; }
    static StorageObject file(DeviceNumber holder, uint64_t inode) { return {Kind::file, holder, inode}; }
};

constexpr int64_t LENGTH_UNKNOWN = -1;

/// A stretch of bytes of a storage object.
struct Placement {
    StorageObject object;
    int64_t byteStart = 0;
    int64_t byteLength = LENGTH_UNKNOWN;  // unknown: up to the object's end
};

/// "8:1" as /sys and /proc write a device number; nothing for any other text.
std::optional<DeviceNumber> parseDeviceNumber(std::string_view text);

/// The places that the bytes of a block device lie on: the device itself
/// first, then, one level down at a time, the disk of a partition and the
/// backing file or device of a loop device. sysRoot stands for /sys.
std::vector<Placement> placementsOf(DeviceNumber device, const std::string& sysRoot);

/// The same for a storage object: a block device as above, a file as itself.
std::vector<Placement> placementsOf(const StorageObject& object, const std::string& sysRoot);

/// True when /sys knows the device (an anonymous device of btrfs or a network
/// file system has no entry there).
bool sysKnowsDevice(DeviceNumber device, const std::string& sysRoot);

/// True when one of the placements lies on the object and reaches into the
/// sectors first to last of it.
bool placementsOverlap(const std::vector<Placement>& placements, const StorageObject& object, int64_t firstSector,
                       int64_t lastSector);
/// The same for the sectors first to last of a disk whose bytes lie where
/// diskPlacements says (placementsOf a disk): the sectors are compared on
/// every object the disk lies on, so that two loop devices over one file meet
/// on that file.
bool placementsOverlap(const std::vector<Placement>& placements, const std::vector<Placement>& diskPlacements,
                       int64_t firstSector, int64_t lastSector);

/// What a host path names: a block device or a regular file; nothing for
/// anything else or a path that cannot be examined.
std::optional<StorageObject> storageAt(const std::string& path);

}  // namespace salvor
