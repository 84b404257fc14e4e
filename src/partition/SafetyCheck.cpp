/*
 * Fetches the examined disk's geometry once for two checks in turn, the current directory against
 * the partition's sector extent, then the boot sector's serial; the first hit supplies the
 * message.
 */
#include "partition/SafetyCheck.h"

#include <optional>

namespace salvor {

bool currentDirectoryOnPartition(const SerialCheckInputs& inputs, const DiskInfo& examined,
                                 CurrentDriveService& drive) {
    if (!inputs.disk.isBios()) return false;
    std::optional<SectorExtent> extent = partitionExtent(inputs.numbers, examined);
    // With no heads or sectors per track there is no extent, and false here leaves the decision to
    // the serial check.
    if (!extent) return false;
    return drive.overlapsDisk(inputs.disk.biosIndex(), extent->first, extent->last);
}

std::string checkExaminedPartition(const SerialCheckInputs& inputs, SerialCheckServices& services) {
    std::optional<DiskInfo> examined = examinedDiskGeometry(inputs, services);
    // Without a geometry neither check is made, and the empty result lets the run go on.
    if (!examined) return {};
    if (currentDirectoryOnPartition(inputs, *examined, services.drive)) {
        return "The current directory lies on the examined partition.";
    }
    if (bootSectorCarriesDriveSerial(inputs, *examined, services)) return "Unexpected partition serial number.";
    return {};
}

}  // namespace salvor
