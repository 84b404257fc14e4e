#include "platform/PosixCurrentDrive.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <fstream>

#include "base/BootSector.h"
#include "base/ByteOrder.h"
#include "base/SectorSize.h"
#include "platform/MountInfo.h"
#include "platform/PosixBlockDevice.h"

namespace salvor {

namespace {

/// A uevent file holds a handful of lines.
constexpr int MAX_UEVENT_LINES = 64;

std::string deviceText(DeviceNumber device) { return std::to_string(device.major) + ":" + std::to_string(device.minor); }

/// The name the kernel gives the device under /dev, from its uevent file.
std::string kernelName(DeviceNumber device, const std::string& sysRoot) {
    std::ifstream uevent(sysRoot + "/dev/block/" + deviceText(device) + "/uevent");
    std::string line;
    for (int read = 0; read < MAX_UEVENT_LINES && std::getline(uevent, line); ++read) {
        if (line.starts_with("DEVNAME=")) return line.substr(8);
    }
    return {};
}

/// The node must be the device itself. A regular file stands in for it only
/// in the made-up trees of tests: /dev holds no regular files that look like
/// devices.
bool isNodeOf(const std::string& path, DeviceNumber device) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (S_ISBLK(info.st_mode)) return DeviceNumber{major(info.st_rdev), minor(info.st_rdev)} == device;
    return S_ISREG(info.st_mode);
}

/// The serial as DOS reports it: FAT32 keeps it further on, behind its larger BPB.
uint32_t fatVolumeSerial(std::span<const uint8_t, SECTOR_SIZE> boot) {
    bool fat32 = readLe16(boot.data(), BOOT_FAT_SECTORS_16) == 0;
    return readLe32(boot.data(), fat32 ? BOOT_SERIAL_FAT32 : BOOT_SERIAL_FAT16);
}

}  // namespace

std::optional<DeviceNumber> PosixCurrentDrive::directoryDevice() const {
    if (view_.directoryDevice) return view_.directoryDevice;
    struct stat info {};
    if (::stat(view_.directory.c_str(), &info) != 0) return std::nullopt;
    return DeviceNumber{major(info.st_dev), minor(info.st_dev)};
}

std::optional<uint32_t> PosixCurrentDrive::readSerial(DeviceNumber device, const std::string& mountSource) const {
    std::string name = kernelName(device, view_.sysRoot);
    std::array<std::string, 3> candidates = {view_.devRoot + "/block/" + deviceText(device),
                                             name.empty() ? std::string() : view_.devRoot + "/" + name,
                                             mountSource.starts_with("/") ? mountSource : std::string()};
    for (const std::string& path : candidates) {
        if (path.empty() || !isNodeOf(path, device)) continue;
        std::string reason;
        std::unique_ptr<PosixBlockDevice> node = PosixBlockDevice::open(path, reason);
        std::array<uint8_t, SECTOR_SIZE> boot{};
        if (node && node->readAt(0, boot)) return fatVolumeSerial(boot);
    }
    return std::nullopt;
}

std::optional<DriveVolume> PosixCurrentDrive::volume() {
    std::optional<DeviceNumber> device = directoryDevice();
    if (!device) return std::nullopt;
    DriveVolume volume{*device, false, 0};
    std::optional<MountEntry> mount = findMount(view_.mountInfo, *device);
    if (mount && isFatFileSystemType(mount->fsType)) {
        volume.fat = true;
        volume.serial = readSerial(*device, mount->source).value_or(0);
    }
    return volume;
}

std::vector<Placement> PosixCurrentDrive::directoryPlacements() {
    std::optional<DeviceNumber> device = directoryDevice();
    if (!device) return {};
    std::vector<Placement> placements = placementsOf(*device, view_.sysRoot);
    if (!sysKnowsDevice(*device, view_.sysRoot)) {
        // btrfs and its kind report an anonymous device number; the mount's
        // source names the block device that holds the file system.
        std::optional<MountEntry> mount = findMount(view_.mountInfo, *device);
        std::optional<StorageObject> source = mount ? storageAt(mount->source) : std::nullopt;
        if (source && source->kind == StorageObject::Kind::blockDevice) {
            std::vector<Placement> below = placementsOf(source->device, view_.sysRoot);
            placements.insert(placements.end(), below.begin(), below.end());
        }
    }
    return placements;
}

bool PosixCurrentDrive::overlapsDisk(int n, int64_t firstSector, int64_t lastSector) {
    std::optional<StorageObject> disk = storageAt(disks_.pathOf(n));
    if (!disk) return false;
    // A disk given as a loop device is traced to its backing file as well.
    return placementsOverlap(directoryPlacements(), placementsOf(*disk, view_.sysRoot), firstSector, lastSector);
}

}  // namespace salvor
