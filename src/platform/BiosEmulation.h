#pragma once
// The BIOS disk services on a host without a BIOS: functions 02h, 08h, 41h,
// 42h and 48h served over the host's disks, so that the program's BIOS path
// runs unchanged. Disk n answers as drive 80h + n - 1.

#include <array>
#include <memory>
#include <string>

#include "platform/EmulatedDisk.h"
#include "platform/Platform.h"

namespace salvor {

class BiosEmulation : public BiosDiskService {
public:
    static constexpr int DISK_COUNT = 8;

    /// processors: those the process may run on, asked when a disk is prepared.
    BiosEmulation(HostDisks& disks, Environment& env, Processors& processors)
        : disks_(disks), env_(env), processors_(processors) {}

    void int13(Registers& regs, LowMemory& memory) override;
    void noteArea(DiskArea area) override { area_ = area; }
    /// Passed to every disk, also to those opened later; a hint, never a change of what a read gives.
    void noteHeadFollowUp(FollowUpRule rule) override;
    const uint8_t* sectorsInPlace(uint8_t drive, uint64_t first, int count) override;
    HeldStride heldStride(uint8_t drive, uint64_t first, int64_t stride, int count) override;
    void takeStride(uint8_t drive, uint64_t first, int64_t stride, int count) override;
    std::string describeDisk(int n) override;
    /// Reads SALVOR_GEOMETRY<n> and SALVOR_MAP<n>. A disk that is not present
    /// is no problem here: the disk check reports it.
    std::string prepareDisk(int n) override;
    const DdrescueMap* mapfile(int n) override;

private:
    struct Slot {
        bool opened = false;
        bool prepared = false;
        std::unique_ptr<BlockDevice> device;  // until prepared
        std::string path;
        std::string reason;
        int64_t totalSectors = 0;
        std::string problem;  // from prepareDisk
        std::unique_ptr<EmulatedDisk> disk;
    };

    Slot* slotFor(int n);
    /// The disk behind a drive number, prepared; null when it cannot serve reads.
    EmulatedDisk* diskFor(uint8_t drive);
    int presentCount();
    std::string loadMap(int n, std::optional<DdrescueMap>& map);

    void driveParameters(Registers& regs);
    void extensionsCheck(Registers& regs);
    void extendedParameters(Registers& regs, LowMemory& memory);
    void extendedRead(Registers& regs, LowMemory& memory);
    void chsRead(Registers& regs, LowMemory& memory);

    HostDisks& disks_;
    Environment& env_;
    Processors& processors_;
    std::array<Slot, DISK_COUNT> slots_;
    DiskArea area_ = DiskArea::data;
    FollowUpRule headFollowUp_;
};

}  // namespace salvor
