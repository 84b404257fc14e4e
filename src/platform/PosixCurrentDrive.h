#pragma once
// The current drive on Linux: the file system that holds the current
// directory, its FAT serial number when it is FAT, and whether it lies on a
// disk the program examines.

#include <optional>
#include <string>
#include <vector>

#include "platform/BlockPlacement.h"
#include "platform/Platform.h"

namespace salvor {

/// The parts of the system the current drive is learnt from. Tests point them
/// at made-up trees and name the device themselves.
struct CurrentDriveView {
    std::string sysRoot = "/sys";
    std::string mountInfo = "/proc/self/mountinfo";
    std::string devRoot = "/dev";
    std::string directory = ".";
    /// The device of the directory's file system, instead of the one stat() reports.
    std::optional<DeviceNumber> directoryDevice;
};

class PosixCurrentDrive : public CurrentDriveService {
public:
    explicit PosixCurrentDrive(HostDisks& disks, CurrentDriveView view = {}) : disks_(disks), view_(std::move(view)) {}

    /// C:, as the host is never run from a floppy.
    uint16_t number() override { return 2; }
    std::optional<DriveVolume> volume() override;
    bool overlapsDisk(int n, int64_t firstSector, int64_t lastSector) override;

    /// Where the directory's file system lies: its device and what that lies on.
    std::vector<Placement> directoryPlacements();

private:
    std::optional<DeviceNumber> directoryDevice() const;
    std::optional<uint32_t> readSerial(DeviceNumber device, const std::string& mountSource) const;

    HostDisks& disks_;
    CurrentDriveView view_;
};

}  // namespace salvor
