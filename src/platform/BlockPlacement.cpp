/*
 * Works out where a device's bytes really lie, and whether a range of disk sectors shares bytes
 * with them. placementsOf walks down through /sys, from a partition to its disk and from a loop
 * device to its backing file, shifting the byte offset at each level. placementsOverlap then
 * compares two such lists object by object. What /sys does not tell ends the walk or leaves a
 * length unknown; it is not reported as an error.
 */
#include "platform/BlockPlacement.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/SectorSize.h"

namespace salvor {

namespace {

namespace fs = std::filesystem;

/// Stacks are a few levels deep; a loop of links in a made-up /sys ends here.
constexpr int MAX_LEVELS = 16;
/// The kernel counts a block device's start and size in 512-byte units,
/// whatever the device's own sector size.
constexpr int64_t SYS_BLOCK_UNIT = 512;

std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

std::optional<int64_t> numberIn(const fs::path& file) {
    std::optional<std::string> text = firstLine(file);
    if (!text) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole line must be one non-negative number: "2048" passes; "2048 kB", "-1" and an empty
    // line do not.
    if (text->empty() || error != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
    return value;
}

/// The device's own directory: /sys/dev/block/M:m is a link into /sys/devices.
std::optional<fs::path> deviceDirectory(DeviceNumber device, const std::string& sysRoot) {
    std::error_code error;
    fs::path link = fs::path(sysRoot) / "dev" / "block" / (std::to_string(device.major) + ":" + std::to_string(device.minor));
    // The link must be resolved: onDisk takes the parent directory, which is the disk's only on
    // the real path.
    fs::path directory = fs::canonical(link, error);
    if (error || !fs::is_directory(directory, error)) return std::nullopt;
    return directory;
}

bool pathExists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

/// A partition's directory lies inside its disk's, which holds the disk's number.
std::optional<Placement> onDisk(const fs::path& directory, const Placement& here) {
    std::optional<std::string> diskText = firstLine(directory.parent_path() / "dev");
    std::optional<DeviceNumber> disk = diskText ? parseDeviceNumber(*diskText) : std::nullopt;
    std::optional<int64_t> start = numberIn(directory / "start");
    if (!disk || !start) return std::nullopt;
    // The start inside the partition is shifted by the partition's own start: 2048 units add
    // 1048576 bytes. The length stays the same.
    return Placement{StorageObject::block(*disk), here.byteStart + *start * SYS_BLOCK_UNIT, here.byteLength};
}

/// A loop device shows its backing file from the offset on, at most sizelimit
/// bytes of it (0: up to the file's end).
std::optional<Placement> onBackingFile(const fs::path& loop, const Placement& here) {
    std::optional<std::string> backing = firstLine(loop / "backing_file");
    // A backing path that cannot be found, such as that of a deleted file, ends the walk at the
    // loop device.
    std::optional<StorageObject> object = backing ? storageAt(*backing) : std::nullopt;
    if (!object) return std::nullopt;
    int64_t offset = numberIn(loop / "offset").value_or(0);
    int64_t sizeLimit = numberIn(loop / "sizelimit").value_or(0);
    int64_t length = here.byteLength;
    if (sizeLimit > 0) {
        // The limit counts from the loop device's start, so what lies before here.byteStart uses
        // it up: a limit of 1048576 and a start of 524288 leave 524288 bytes.
        int64_t room = std::max<int64_t>(0, sizeLimit - here.byteStart);
        length = length == LENGTH_UNKNOWN ? room : std::min(length, room);
    }
    return Placement{*object, offset + here.byteStart, length};
}

// A partition of a loop device first goes to the loop device, and the next round goes on to the
// file. Other devices, such as device-mapper volumes, have neither entry and end the walk.
std::optional<Placement> oneLevelDown(const fs::path& directory, const Placement& here) {
    if (pathExists(directory / "partition")) return onDisk(directory, here);
    if (pathExists(directory / "loop")) return onBackingFile(directory / "loop", here);
    return std::nullopt;
}

// An unknown length reaches to the largest offset, so it overlaps whatever ends after its start.
// The subtraction tests for overflow without causing it.
int64_t endOf(const Placement& p) {
    if (p.byteLength == LENGTH_UNKNOWN || p.byteLength > std::numeric_limits<int64_t>::max() - p.byteStart) {
        return std::numeric_limits<int64_t>::max();
    }
    return p.byteStart + p.byteLength;
}

}  // namespace

std::optional<DeviceNumber> parseDeviceNumber(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    DeviceNumber device;
    std::string_view major = text.substr(0, colon), minor = text.substr(colon + 1);
    auto [majorEnd, majorError] = std::from_chars(major.data(), major.data() + major.size(), device.major);
    auto [minorEnd, minorError] = std::from_chars(minor.data(), minor.data() + minor.size(), device.minor);
    // Both parts must be there and be used up to their last character: "8:1" passes; "8", ":1" and
    // "8:1x" do not.
    if (major.empty() || minor.empty() || majorError != std::errc() || minorError != std::errc() ||
        majorEnd != major.data() + major.size() || minorEnd != minor.data() + minor.size()) {
        return std::nullopt;
    }
    return device;
}

std::vector<Placement> placementsOf(DeviceNumber device, const std::string& sysRoot) {
    Placement here{StorageObject::block(device), 0, LENGTH_UNKNOWN};
    if (std::optional<fs::path> directory = deviceDirectory(device, sysRoot)) {
        if (std::optional<int64_t> size = numberIn(*directory / "size")) here.byteLength = *size * SYS_BLOCK_UNIT;
    }
    std::vector<Placement> placements;
    for (int level = 0; level < MAX_LEVELS; ++level) {
        // Added before looking further down, so the list starts with the device itself even when
        // /sys does not know it. Partition 1 of a loop device, starting at 2048 units over a file
        // at offset 0, gives the partition at 0, the loop device at 1048576 and the file at
        // 1048576.
        placements.push_back(here);
        // A file ends the walk; the disk that holds its file system is not followed.
        if (here.object.kind != StorageObject::Kind::blockDevice) break;
        std::optional<fs::path> directory = deviceDirectory(here.object.device, sysRoot);
        std::optional<Placement> below = directory ? oneLevelDown(*directory, here) : std::nullopt;
        if (!below) break;
        here = *below;
    }
    return placements;
}

bool sysKnowsDevice(DeviceNumber device, const std::string& sysRoot) {
    return deviceDirectory(device, sysRoot).has_value();
}

std::vector<Placement> placementsOf(const StorageObject& object, const std::string& sysRoot) {
    if (object.kind == StorageObject::Kind::blockDevice) return placementsOf(object.device, sysRoot);
    return {Placement{object, 0, LENGTH_UNKNOWN}};
}

bool placementsOverlap(const std::vector<Placement>& placements, const StorageObject& object, int64_t firstSector,
                       int64_t lastSector) {
    return placementsOverlap(placements, {Placement{object, 0, LENGTH_UNKNOWN}}, firstSector, lastSector);
}

bool placementsOverlap(const std::vector<Placement>& placements, const std::vector<Placement>& diskPlacements,
                       int64_t firstSector, int64_t lastSector) {
    if (firstSector < 0 || lastSector < firstSector) return false;
    // lastSector is included and to is not: sectors 10 to 19 are bytes 5120 up to 10240.
    const int64_t from = firstSector * int64_t(SECTOR_SIZE), to = (lastSector + 1) * int64_t(SECTOR_SIZE);
    return std::any_of(diskPlacements.begin(), diskPlacements.end(), [&](const Placement& disk) {
        // The disk's bytes from..to as they lie on this object, cut where the disk ends on it.
        const int64_t start = disk.byteStart + from;
        const int64_t end = disk.byteStart + (disk.byteLength == LENGTH_UNKNOWN ? to : std::min(to, disk.byteLength));
        if (end <= start) return false;
        return std::any_of(placements.begin(), placements.end(), [&](const Placement& p) {
            // Both ranges exclude their end, so a placement that starts at 10240 does not touch a
            // range ending there.
            return p.object == disk.object && p.byteStart < end && start < endOf(p);
        });
    });
}

std::optional<StorageObject> storageAt(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a device or file gives the object itself.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    if (S_ISBLK(info.st_mode)) return StorageObject::block(DeviceNumber{major(info.st_rdev), minor(info.st_rdev)});
    if (S_ISREG(info.st_mode)) {
        // Device and inode identify the file, so two hard links to it compare equal.
        return StorageObject::file(DeviceNumber{major(info.st_dev), minor(info.st_dev)}, uint64_t(info.st_ino));
    }
    return std::nullopt;
}

}  // namespace salvor
