/*
 * Looks for the current drive's volume serial number in two boot sectors of the examined cylinder,
 * to tell whether the run would work on the partition it was started from. checkPartitionSerial
 * goes in order: option and drive, geometry into a DiskInfo of its own, then the reads at heads 0
 * and 1. A step that does not apply lets the run go on; a serial that is found gives false.
 */
#include "partition/SerialCheck.h"

#include <array>

#include "base/BootSector.h"
#include "base/ByteOrder.h"
#include "disk/BiosCalls.h"
#include "platform/BiosRecords.h"

namespace salvor {

namespace {

constexpr uint16_t FIRST_HARD_DISK_DRIVE = 2;  // C:; A: and B: are floppies
constexpr uint8_t BLANK = 0x20;

/// A failed call counts as serial 0, and so does a drive that is not FAT.
uint32_t currentDriveSerial(CurrentDriveService& drive) {
    std::optional<DriveVolume> volume = drive.volume();
    return volume ? volume->serial : 0;
}

bool carriesSerial(std::span<const uint8_t, SECTOR_SIZE> boot, uint32_t serial) {
    // The FAT type is not known here, so both places where a boot sector may keep its serial are
    // tried.
    return readLe32(boot.data(), BOOT_SERIAL_FAT32) == serial || readLe32(boot.data(), BOOT_SERIAL_FAT16) == serial;
}

}  // namespace

int16_t highestHardDisk(BiosDiskService& bios, LowMemory& memory) {
    BiosDriveParameters first = getDriveParameters(bios, memory, FIRST_BIOS_DRIVE);
    if (first.failed) return 0;
    // Two disks give 129, which is drive 81h.
    return int16_t(first.driveCount + 127);
}

uint16_t currentDrive(CurrentDriveService& drive) { return drive.number(); }

std::optional<DiskInfo> examinedDiskGeometry(const SerialCheckInputs& inputs, SerialCheckServices& services) {
    if (!inputs.checkSerial || inputs.disk.isNone()) return std::nullopt;
    // The BIOS must answer for its hard disks, and a BIOS disk be among them.
    const int16_t highest = highestHardDisk(services.probe.bios, services.probe.memory);
    // Drive 82h (130) needs three disks reported; a disk that is not a BIOS one needs only the
    // call to succeed.
    if (highest == 0 || (inputs.disk.isBios() && highest < inputs.disk.biosDrive())) return std::nullopt;
    DiskInfo examined;
    detectGeometry(services.probe, inputs.disk, examined);
    return examined;
}

bool bootSectorCarriesDriveSerial(const SerialCheckInputs& inputs, const DiskInfo& examined,
                                  SerialCheckServices& services) {
    const int32_t cylinder = inputs.numbers.cylinder;
    if (currentDrive(services.drive) < FIRST_HARD_DISK_DRIVE) return false;
    if (cylinder < 0 || cylinder >= examined.cylinders) return false;
    const uint32_t serial = currentDriveSerial(services.drive);
    if (serial == 0) return false;

    // One buffer for both heads: a failed read leaves what was there before.
    std::array<uint8_t, SECTOR_SIZE> buffer;
    buffer.fill(BLANK);
    const PartitionAccess& run = services.partition;
    // Shares the run's reader and bad sector record; only the disk description differs.
    PartitionAccess onExamined{run.layout, run.reader, examined, run.badSectors, run.fat};
    bool match = false;
    for (int32_t head : {0, 1}) {
        const std::optional<int32_t> sector = chsToSector(examined.geometry(), cylinder, head, 1);
        if (sector && *sector >= 0) onExamined.read(run.reader.sectorCacheA, buffer, *sector);
        match = match || carriesSerial(buffer, serial);
    }
    return match;
}

bool checkPartitionSerial(const SerialCheckInputs& inputs, SerialCheckServices& services) {
    // The drive is tested before the geometry, so a run from a floppy probes no disk.
    if (!inputs.checkSerial || currentDrive(services.drive) < FIRST_HARD_DISK_DRIVE) return true;
    std::optional<DiskInfo> examined = examinedDiskGeometry(inputs, services);
    return !examined || !bootSectorCarriesDriveSerial(inputs, *examined, services);
}

}  // namespace salvor
