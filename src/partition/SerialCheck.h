#pragma once
// Refuses a run whose current drive is the partition under examination: the
// boot sectors at the start of the examined cylinder must not carry the
// current drive's volume serial number.

#include <cstdint>
#include <optional>

#include "disk/DiskInfo.h"
#include "disk/DiskSelection.h"
#include "partition/PartitionExtent.h"
#include "partition/PartitionSectors.h"
#include "platform/Platform.h"

namespace salvor {

/// What the check is told about the run: the disk and the partition's numbers.
struct SerialCheckInputs {
    DiskId disk;
    PartitionNumbers numbers;
    bool checkSerial = true;  // false: NOSERIAL
};

/// What the check works with: it measures the examined disk as the run does,
/// into a description of its own, and reads the boot sectors with that
/// description through the run's partition sector reads (a failure is
/// remembered as an unreadable sector).
struct SerialCheckServices {
    DiskProbe probe;
    PartitionAccess& partition;
    CurrentDriveService& drive;
};

/// Function 08h for drive 80h: the BIOS number of the last hard disk (128 for
/// one disk), 0 when the call fails.
int16_t highestHardDisk(BiosDiskService& bios, LowMemory& memory);

/// The DOS drive the program runs from: 0 A:, 1 B:, 2 C:, ...
uint16_t currentDrive(CurrentDriveService& drive);

/// The geometry of the examined disk detected into a private description, when
/// the checks before writing apply at all: NOSERIAL not given, a disk named and
/// the BIOS reporting it. Nothing otherwise, with no disk access under NOSERIAL.
std::optional<DiskInfo> examinedDiskGeometry(const SerialCheckInputs& inputs, SerialCheckServices& services);

/// True when a boot sector at head 0 or head 1 of the examined cylinder
/// carries the current drive's serial number. The check does not apply (false)
/// from a floppy, for a cylinder beyond the disk, or when the current drive
/// reports serial 0.
bool bootSectorCarriesDriveSerial(const SerialCheckInputs& inputs, const DiskInfo& examined,
                                  SerialCheckServices& services);

/// True: go on (no match, or the check did not apply). False: the examined
/// partition carries the current drive's serial number.
bool checkPartitionSerial(const SerialCheckInputs& inputs, SerialCheckServices& services);

}  // namespace salvor
